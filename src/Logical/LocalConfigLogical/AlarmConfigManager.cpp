#include "AlarmConfigManager.h"

#include <cstring>
#include <unordered_map>

#include <host/GlobalDataCenter.h>

#include "AtomicFileWriter.h"
#include "LogSource.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<AlarmLinkInfo>;
using R = AlarmLinkInfo;

constexpr const char* kGroup = "AlarmLink";

// Kinds that the key table does not cover.
constexpr int kMapFlashTableKind = 17;
constexpr int kMapFlashingKind = 18;

// In the order of both writers.
const Row kRows[] = {
    Row("EnableAlarmSound", kGroup, &R::EnableAlarmSound, 1),
    Row("EnableAlarmSoundLoop", kGroup, &R::EnableAlarmSoundLoop, 2),
    Row("EnableMapFlash", kGroup, &R::EnableMapFlash, 3),
    Row("EnableLinkVideo", kGroup, &R::EnableLinkVideo, 4),
    Row("LinkVideoDisplayType", kGroup, &R::LinkVideoDisplayType, 5),
    Row("PopUpDurationIndex", kGroup, &R::PopUpDurationIndex, 8),
    Row("PopUpDurationTime", kGroup, &R::PopUpDurationTime, 9),
    Row("LiveViewDurationIndex", kGroup, &R::LiveViewDurationIndex, 10),
    Row("LiveViewDurationTime", kGroup, &R::LiveViewDurationTime, 11),
    Row("LinkSoundType", kGroup, &R::LinkSoundType, 6),
    Row("VoicePromptMode", kGroup, &R::VoicePromptMode, 7),
    Row("LinkVideoTopDisplay", kGroup, &R::LinkVideoTopDisplay, 14),
    Row("JumpToPreview", kGroup, &R::JumpToPreview, 15),
    Row("LinkContentType", kGroup, &R::LinkContentType, 16),
    Row("MapFlashDurationIndex", kGroup, &R::MapFlashDurationIndex, 12),
    Row("MapFlashDurationTime", kGroup, &R::MapFlashDurationTime, 13),
};

const KeyTable<AlarmLinkInfo> kTable = MakeKeyTable(kRows);

constexpr const char* kSource = "src/Logical/LocalConfigLogical/AlarmConfigManager";
constexpr const char* kSaveAllFunction =
    "LocalConfigLogical::AlarmConfigManager::SaveAllAlarmSettingDetail";
constexpr const char* kSaveVariantFunction =
    "LocalConfigLogical::AlarmConfigManager::SaveAlarmSettingDetail";

std::string DataFile(const char* name) {
  return Common::CGlobalDataCenter::GetInstance()->GetLocalDataDirPath() + name;
}

// --- Alarm type file access -------------------------------------------------

bool LoadFile(pugi::xml_document& doc, const std::string& path) {
  return static_cast<bool>(doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto));
}

class StringWriter final : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
  }
  std::string bytes;
};

// The bytes are those that save_file with the same arguments writes; only the
// way they reach the disk differs, so that a failed save keeps the old file.
bool SaveFile(const pugi::xml_document& doc, const std::string& path) {
  StringWriter writer;
  doc.save(writer, "\t", pugi::format_indent, pugi::encoding_auto);
  return AtomicFileWriter::Replace(path, writer.bytes);
}

// Writing an attribute that an element lacks appends it.
pugi::xml_attribute Attribute(pugi::xml_node element, const char* name) {
  pugi::xml_attribute attribute = element.attribute(name);
  return attribute ? attribute : element.append_attribute(name);
}
void SetInt(pugi::xml_node element, const char* name, std::int32_t value) {
  Attribute(element, name).set_value(value);
}
void SetFlag(pugi::xml_node element, const char* name, bool value) {
  SetInt(element, name, value ? 1 : 0);
}
void SetText(pugi::xml_node element, const char* name, const std::string& value) {
  Attribute(element, name).set_value(value.c_str());
}

std::int32_t IdOf(pugi::xml_node element, std::int32_t absent) {
  return element.attribute("id").as_int(absent);
}

// Both savers update the Type elements they find the same way; `function`
// names the saver in the log records.
void UpdateTypeElement(pugi::xml_node element, const AlarmTypeSetting& e, const char* function) {
  const std::int32_t id = IdOf(element, -1);
  if (element.attribute("play_mode").as_int(-1) != e.play_mode) {
    LC_LOG(kSource, function, 4, "[AlarmID=%d]PlayMode is modified to %d", id, e.play_mode);
  }
  if (e.custom_sound != element.attribute("custom_sound").as_string("")) {
    LC_LOG(kSource, function, 4, "[AlarmID=%d]CustomSoundPath is modified to %s", id,
           e.custom_sound.c_str());
  }
  SetInt(element, "play_mode", e.play_mode);
  SetText(element, "file", e.file);
  SetText(element, "custom_sound", e.custom_sound);
  SetText(element, "custom_text_sound", e.custom_text_sound);
  SetFlag(element, "map_flash", e.map_flash);
}

void UpdateTypeElements(pugi::xml_node group, const AlarmTypeTable& alarmTypes,
                        const char* function) {
  for (pugi::xml_node element : group.children("Type")) {
    const AlarmTypeTable::const_iterator entry = alarmTypes.find(IdOf(element, -1));
    if (entry != alarmTypes.end()) UpdateTypeElement(element, entry->second, function);
  }
}

// The full save looks an id up as "the first child element, whatever its
// name, whose id reads as that number (0 when absent)". Built once per group
// instead of searching the children for every entry, which would make a save
// quadratic in the size of the file.
class FirstElementById {
 public:
  explicit FirstElementById(pugi::xml_node group) {
    for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) m_index.emplace(IdOf(child, 0), child);
    }
  }
  pugi::xml_node Find(std::int32_t id) const {
    const auto found = m_index.find(id);
    return found != m_index.end() ? found->second : pugi::xml_node();
  }
  // An appended element stands behind every child that was there before, so
  // it is the first of its id only when no earlier child has that id.
  void Appended(pugi::xml_node element, std::int32_t id) { m_index.emplace(id, element); }

 private:
  std::unordered_map<std::int32_t, pugi::xml_node> m_index;
};

}  // namespace

const KeyTable<AlarmLinkInfo>& AlarmConfigManager::Keys() { return kTable; }

// --- The section ------------------------------------------------------------

std::int32_t AlarmConfigManager::SetConfig(const AlarmLinkInfo& config, bool apply) {
  if (!apply) {
    m_pending = config;
    m_pendingMark = true;
    return 0;
  }
  const bool tableChanged = config.MapFlashInfo != m_current.MapFlashInfo;
  const bool flashingChanged = tableChanged || config.EnableMapFlash != m_current.EnableMapFlash ||
                               config.MapFlashDurationTime != m_current.MapFlashDurationTime;
  RaiseChangedKinds(kTable, m_current, config, m_changed);
  if (tableChanged) m_changed[kMapFlashTableKind] = true;
  if (flashingChanged) m_changed[kMapFlashingKind] = true;
  m_current = config;
  m_pending = config;
  SaveAlarmTypeFile();
  m_pendingMark = false;
  return 0;
}

std::int32_t AlarmConfigManager::GetConfig(AlarmLinkInfo& out) const {
  out = m_pendingMark ? m_pending : m_current;
  return 0;
}

void AlarmConfigManager::CancelPendingConfig() {
  m_pending = AlarmLinkInfo();
  m_pendingMark = false;
}

std::int32_t AlarmConfigManager::CommitPendingConfig() {
  RaiseChangedKinds(kTable, m_current, m_pending, m_changed);
  m_current = m_pending;
  m_pendingMark = false;
  SaveAlarmTypeFile();
  return 0;
}

bool AlarmConfigManager::NotifyChanged() { return AnnounceChanges(); }

void AlarmConfigManager::SaveAlarmTypeFile() const {
  SaveAllAlarmSettingDetail(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
                            DataFile("/AlarmTypeInfo.xml"));
}

void AlarmConfigManager::SaveLanguageVariants() const {
  SaveAlarmSettingDetail(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
                         DataFile("/AlarmTypeInfo_zh.xml"));
  SaveAlarmSettingDetail(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
                         DataFile("/AlarmTypeInfo_en.xml"));
}

std::int32_t AlarmConfigManager::PacketJsonValue(Json::Value& doc) const {
  SaveLanguageVariants();
  return PacketJsonValue(doc, m_current);
}

Json::Value AlarmConfigManager::MapFlashJson(const MapFlashTable& mapFlash) {
  Json::Value entries(Json::arrayValue);
  for (const auto& entry : mapFlash) {
    Json::Value element(Json::objectValue);
    element["id"] = std::to_string(entry.first);
    element["flash"] = entry.second ? "1" : "0";
    entries.append(element);
  }
  return entries;
}

std::int32_t AlarmConfigManager::PacketJsonValue(Json::Value& doc, const AlarmLinkInfo& config) {
  WriteJsonKeys(kTable, {kGroup}, doc, config);
  if (!config.MapFlashInfo.empty()) doc[kGroup]["MapFlashInfo"] = MapFlashJson(config.MapFlashInfo);
  return 0;
}

std::int32_t AlarmConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  WriteXmlKeys(kTable, {kGroup}, parent, m_current);
  SaveLanguageVariants();
  return 0;
}

void AlarmConfigManager::ReadJsonGroup(
    const char* groupName, const Json::Value& group, AlarmLinkInfo& config,
    const std::function<void(MapFlashTable&)>& fillMapFlashFromFile) {
  if (std::strcmp(groupName, kGroup) != 0) return;
  LocalConfigLogical::ReadJsonGroup(kTable, groupName, group, config);
  static const char kMember[] = "MapFlashInfo";
  const Json::Value* entries = group.find(kMember, kMember + sizeof kMember - 1);
  if (entries == nullptr) {
    if (fillMapFlashFromFile) fillMapFlashFromFile(config.MapFlashInfo);
    return;
  }
  if (!entries->isArray()) return;
  static const Json::Value absent;
  for (const Json::Value& element : *entries) {
    if (!element.isObject()) continue;
    const Json::Value* id = element.find("id", "id" + 2);
    const Json::Value* flash = element.find("flash", "flash" + 5);
    // This section writes both members as decimal text; older documents
    // hold numbers.
    config.MapFlashInfo[JsonNumberOrDecimalText(id ? *id : absent)] =
        JsonNumberOrDecimalText(flash ? *flash : absent) != 0;
  }
}

bool AlarmConfigManager::ReadXmlKey(const char* name, const char* text, AlarmLinkInfo& config) {
  return LocalConfigLogical::ReadXmlKey(kTable, name, text, config);
}

// --- The alarm type files ---------------------------------------------------

bool AlarmConfigManager::ParseAlarmTypeInfo(const pugi::xml_document& doc,
                                            MapFlashTable& mapFlash,
                                            AlarmTypeTable& alarmTypes) {
  const pugi::xml_node categories = doc.child("MapFlashInfo");
  if (!categories) return false;
  for (pugi::xml_node element : categories.children("Category")) {
    const std::int32_t id = IdOf(element, -1);
    if (id != -1) mapFlash[id] = element.attribute("map_flash").as_int(0) != 0;
  }
  const pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!types) return false;
  for (pugi::xml_node element : types.children("Type")) {
    const std::int32_t id = IdOf(element, -1);
    if (id == -1) continue;
    AlarmTypeSetting& e = alarmTypes[id];
    e.id = id;
    e.play_mode = element.attribute("play_mode").as_int(0);
    e.name = element.attribute("name").as_string("");
    e.file = element.attribute("file").as_string("");
    e.custom_sound = element.attribute("custom_sound").as_string("");
    e.custom_text_sound = element.attribute("custom_text_sound").as_string("");
    e.map_flash = element.attribute("map_flash").as_int(0) != 0;
    e.reserved_flag = false;
    e.optional_in_file = true;
  }
  return true;
}

std::int32_t AlarmConfigManager::SaveAlarmSettingDetail(const MapFlashTable& mapFlash,
                                                        const AlarmTypeTable& alarmTypes,
                                                        const std::string& path) {
  pugi::xml_document doc;
  if (!LoadFile(doc, path)) return -1;
  const pugi::xml_node categories = doc.child("MapFlashInfo");
  if (!categories) return -1;
  for (pugi::xml_node element : categories.children("Category")) {
    const MapFlashTable::const_iterator entry = mapFlash.find(IdOf(element, -1));
    if (entry != mapFlash.end()) SetFlag(element, "map_flash", entry->second);
  }
  const pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!types) return -1;
  UpdateTypeElements(types, alarmTypes, kSaveVariantFunction);
  return SaveFile(doc, path) ? 1 : 0;
}

std::int32_t AlarmConfigManager::SaveAllAlarmSettingDetail(const MapFlashTable& mapFlash,
                                                           const AlarmTypeTable& alarmTypes,
                                                           const std::string& path) {
  pugi::xml_document doc;
  if (!LoadFile(doc, path)) return -1;
  pugi::xml_node categories = doc.child("MapFlashInfo");
  if (!categories) return -1;
  FirstElementById categoryById(categories);
  for (const auto& entry : mapFlash) {
    pugi::xml_node element = categoryById.Find(entry.first);
    if (!element) {
      element = categories.append_child("Category");
      element.append_attribute("id");
      element.append_attribute("map_flash");
      SetInt(element, "id", entry.first);
      categoryById.Appended(element, entry.first);
    }
    SetFlag(element, "map_flash", entry.second);
  }

  pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!types) return -1;
  UpdateTypeElements(types, alarmTypes, kSaveAllFunction);
  FirstElementById typeById(types);
  for (const auto& entry : alarmTypes) {
    const AlarmTypeSetting& e = entry.second;
    pugi::xml_node element = typeById.Find(e.id);
    if (!element) {
      if (e.optional_in_file && e.play_mode == 0) continue;
      element = types.append_child("Type");
      typeById.Appended(element, e.id);
    }
    SetInt(element, "id", e.id);
    SetText(element, "name", e.name);
    SetText(element, "file", e.file);
    SetText(element, "custom_sound", e.custom_sound);
    SetText(element, "custom_text_sound", e.custom_text_sound);
    SetFlag(element, "map_flash", e.map_flash);
    SetInt(element, "play_mode", e.play_mode);
  }
  return SaveFile(doc, path) ? 1 : 0;
}

}  // namespace LocalConfigLogical
