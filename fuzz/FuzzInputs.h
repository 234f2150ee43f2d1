// What each fuzz target does with one input. The fuzz targets and the
// ordinary tests that replay the seeds and the kept crash inputs share these,
// so that a replay goes exactly the fuzzer's way.
#pragma once

#include <cstdint>
#include <string>

#include "FuzzHost.h"

namespace fuzz_inputs {

// Any text as the user's stored document: loaded, then saved. The save must
// leave the store's own form, and the store's own form must read back to
// itself.
inline void StoredDocument(const std::string& text) {
  FuzzHost& host = FuzzHost::Instance();
  host.Reset();
  host.Store(text);

  const std::int32_t loaded = host.service->LoadLocalConfig(text.size() % 2 == 0);
  FUZZ_REQUIRE(loaded == -1 || loaded == 0 || loaded == 1, "the answer of a load");
  host.RunUi();
  FUZZ_REQUIRE(host.service->SaveLocalConfig() == 1, "a save after the load");
  host.RequireStoredDocument("a save after the load");
  host.RunUi();

  // A document the store wrote itself loads completely. A second round may
  // still differ from the first (an empty MapFlashInfo is written as none and
  // then filled from the alarm type file); from there on nothing changes.
  FUZZ_REQUIRE(host.service->LoadLocalConfig(true) == 1, "loading the store's own document");
  FUZZ_REQUIRE(host.service->SaveLocalConfig() == 1, "the second save");
  const std::string second = host.Stored();
  FUZZ_REQUIRE(host.service->LoadLocalConfig(true) == 1, "loading the second document");
  FUZZ_REQUIRE(host.service->SaveLocalConfig() == 1, "the third save");
  FUZZ_REQUIRE(host.Stored() == second, "the store's own document reads back to itself");
  host.RunUi();

  // The legacy form of the same records, as the sections write it, reads
  // back as a legacy document.
  pugi::xml_document legacy;
  for (int type = LocalConfigLogical::General; type <= LocalConfigLogical::TvWall; ++type) {
    pugi::xml_node parent = legacy;
    FUZZ_REQUIRE(host.service->GetConfigInterface(type)->PacketXmlDoc(parent) == 0,
                 "writing the legacy form");
  }
  std::ostringstream printed;
  legacy.save(printed, "\t");
  host.Store(printed.str());
  FUZZ_REQUIRE(host.service->LoadLocalConfig(true) == 1, "loading the legacy form");
  FUZZ_REQUIRE(host.service->SaveLocalConfig() == 1, "saving after the legacy form");
  host.RequireStoredDocument("saving after the legacy form");
  host.RunUi();
}

namespace detail {

inline void RequireExport(FuzzHost& host, const char* what) {
  const std::string exported = host.service->LoadConfigInfoToJson();
  Json::Value root;
  FUZZ_REQUIRE(exported.empty() || FuzzHost::ParseJson(exported, root), what);
}

}  // namespace detail

// Any text as the user's stored document, exported as JSON text: either no
// text or a JSON text, with and without a map-flash table in the alarm
// section; the stored document stays as it was.
inline void Export(const std::string& text) {
  FuzzHost& host = FuzzHost::Instance();
  host.Reset();
  host.Store(text);
  detail::RequireExport(host, "an export without a map-flash table");

  LocalConfigLogical::AlarmLinkInfo alarm;
  host.Alarm()->GetConfig(alarm);
  alarm.MapFlashInfo[1] = false;
  alarm.MapFlashInfo[3] = true;
  host.Alarm()->SetConfig(alarm, true);
  detail::RequireExport(host, "an export with a map-flash table");
  FUZZ_REQUIRE(host.Stored() == text, "an export changes no document");
  host.RunUi();
}

// Any text as the default configuration: imported, then made current by a
// load that finds the user's document older than it. What the reset stores
// is the store's own form.
inline void DefaultImport(const std::string& text) {
  FuzzHost& host = FuzzHost::Instance();
  host.Reset();

  const std::int32_t imported = host.service->SetDefualtLocalConfigInfos(text, 7, true);
  FUZZ_REQUIRE(imported == 0 || imported == -1, "the answer of an import");
  FUZZ_REQUIRE(host.service->SetDefualtLocalConfigInfos(text, 7, true) == imported,
               "the same version again");

  host.Store("{\"VersionInfo\": {\"DefaultVersion\": 1}}");
  const std::int32_t loaded = host.service->LoadLocalConfig(true);
  FUZZ_REQUIRE(loaded == (imported == 0 ? 0 : 1), "a load under the imported version");
  if (imported == 0) host.RequireStoredDocument("the reset to the imported defaults");
  host.RunUi();

  FUZZ_REQUIRE(host.service->SaveLocalConfig() == 1, "a save after the import");
  host.RequireStoredDocument("a save after the import");
  host.RunUi();
}

namespace detail {

using LocalConfigLogical::AlarmTypeSetting;
using LocalConfigLogical::AlarmTypeTable;
using LocalConfigLogical::MapFlashTable;

const char* const kAlarmTypeFiles[] = {"AlarmTypeInfo.xml", "AlarmTypeInfo_zh.xml",
                                       "AlarmTypeInfo_en.xml"};

// The play mode and custom sound of every type a file gives, read as the
// section reads them; false when the file does not load or lacks one of its
// two elements.
inline bool ReadAlarmTypes(const std::string& path, AlarmTypeTable& types) {
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto)) return false;
  const pugi::xml_node typeGroup = doc.child("AlarmTypeInfo");
  if (!doc.child("MapFlashInfo") || !typeGroup) return false;
  for (pugi::xml_node element : typeGroup.children("Type")) {
    const int id = element.attribute("id").as_int(-1);
    if (id == -1) continue;
    AlarmTypeSetting& e = types[id];
    e.id = id;
    e.play_mode = element.attribute("play_mode").as_int(0);
    e.custom_sound = element.attribute("custom_sound").as_string("");
  }
  return true;
}

}  // namespace detail

// Any bytes as the alarm type file and its language variants: read into the
// alarm section, changed, applied and saved. A file that was readable stays
// readable and holds what was applied; a file that was not is left as it was.
inline void AlarmTypeFile(const std::string& bytes) {
  using namespace detail;
  FuzzHost& host = FuzzHost::Instance();
  host.Reset();
  bool readable[3];
  for (int i = 0; i < 3; ++i) {
    host.WriteFile(kAlarmTypeFiles[i], bytes);
    AlarmTypeTable types;
    readable[i] = ReadAlarmTypes(host.File(kAlarmTypeFiles[i]), types);
  }

  const std::int32_t loaded = host.service->LoadAlarmTypeInfo();
  FUZZ_REQUIRE(readable[0] ? loaded == 1 : (loaded == 0 || loaded == -1),
               "the answer of LoadAlarmTypeInfo");

  // Every type gets another play mode and a custom sound holding format
  // sequences and markup; one new type and one new category are added.
  LocalConfigLogical::AlarmLinkInfo alarm;
  host.Alarm()->GetConfig(alarm);
  for (auto& entry : alarm.AlarmTypeInfo) {
    entry.second.play_mode = entry.second.play_mode == 2 ? 3 : 2;
    entry.second.custom_sound = "%s%n%x \"<&>\"";
  }
  AlarmTypeSetting added;
  added.id = 2147483647;
  added.play_mode = 2;
  added.name = "added";
  alarm.AlarmTypeInfo[added.id] = added;
  alarm.MapFlashInfo[-2147483647 - 1] = true;
  FUZZ_REQUIRE(host.Alarm()->SetConfig(alarm, true) == 0, "applying the alarm record");
  FUZZ_REQUIRE(host.service->SaveLocalConfig() == 1, "the save");
  host.RequireStoredDocument("the save");
  host.RunUi();

  for (int i = 0; i < 3; ++i) {
    AlarmTypeTable types;
    const bool readsNow = ReadAlarmTypes(host.File(kAlarmTypeFiles[i]), types);
    if (!readable[i]) {
      FUZZ_REQUIRE(host.ReadFile(kAlarmTypeFiles[i]) == bytes,
                   "an unreadable file is left as it was");
      continue;
    }
    FUZZ_REQUIRE(readsNow, "a readable file stays readable");
    for (const auto& entry : types) {
      const auto applied = alarm.AlarmTypeInfo.find(entry.first);
      if (applied == alarm.AlarmTypeInfo.end()) continue;
      FUZZ_REQUIRE(entry.second.play_mode == applied->second.play_mode, "the applied play mode");
      FUZZ_REQUIRE(entry.second.custom_sound == applied->second.custom_sound,
                   "the applied custom sound");
    }
  }
}

}  // namespace fuzz_inputs
