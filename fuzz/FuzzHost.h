// The host of every fuzz target: the single plugin object with the tests' own
// peers, a data directory of its own and a log that drops its records. Each
// input starts from the same state (Reset), so that a crash replays from its
// input alone.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include <host/Host.h>
#include <local_config/LocalConfig.h>

#include "support/SampleAlarmTypeFile.h"
#include "support/TestPeers.h"

// The name of the input being replayed, for the message of a failed check;
// empty while libFuzzer feeds the target.
inline std::string& FuzzInputName() {
  static std::string name;
  return name;
}

// Ends the run the way a sanitizer does, so that libFuzzer keeps the input.
#define FUZZ_REQUIRE(condition, what)                                                      \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d) %s\n", what, __FILE__, __LINE__, \
                   FuzzInputName().c_str());                                               \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

// Reads its section's record on every delivery, as a client's pane does.
template <class Section, class Observer, class Record>
class ReadingObserver final : public Observer {
 public:
  explicit ReadingObserver(Section* section) : m_section(section) {
    FUZZ_REQUIRE(m_section != nullptr, "a section");
    m_section->RegisterObserver(this);
  }
  void OnConfigChanged(const typename Observer::Param& param) override {
    FUZZ_REQUIRE(param.kind >= 0, "a change kind");
    Record record;
    m_section->GetConfig(record);
  }

 private:
  Section* m_section;
};

class FuzzHost {
 public:
  static FuzzHost& Instance() {
    static FuzzHost* host = new FuzzHost;  // lives until the process ends
    return *host;
  }

  // Back to the state every input starts from: built-in defaults current and
  // default, no default version, an empty table but for another user's
  // document, the sample alarm type files, nothing queued in the UI loop.
  void Reset() {
    users.LogIn("fuzz", "10.0.0.9");
    database.table = &database.memory;
    database.memory.documents.clear();
    database.memory.documents[OtherUserKey()] = kOtherUsersDocument;
    database.memory.refuseWrites = false;
    WriteFile("AlarmTypeInfo.xml", SampleAlarmTypeFile());
    WriteFile("AlarmTypeInfo_zh.xml", SampleAlarmTypeFile());
    WriteFile("AlarmTypeInfo_en.xml", SampleAlarmTypeFile());
    // Version 0 always imports; the empty AlarmSchedule group clears both
    // of the store's AlarmSchedule members.
    FUZZ_REQUIRE(service->SetDefualtLocalConfigInfos("{\"AlarmSchedule\": {}}", 0, false) == 0,
                 "the reset import");
    FUZZ_REQUIRE(service->ResetLocalConfig() == 0, "the reset");
    RunUi();
  }

  LocalDBLogical::LocalConfigKey UserKey() const { return {"fuzz", "10.0.0.9"}; }
  LocalDBLogical::LocalConfigKey OtherUserKey() const { return {"other", "10.0.0.8"}; }

  void Store(const std::string& text) { database.memory.documents[UserKey()] = text; }
  std::string Stored() {
    const auto it = database.memory.documents.find(UserKey());
    return it == database.memory.documents.end() ? std::string() : it->second;
  }

  void RunUi() { Common::CMessageLoopForUI::GetInstance()->RunPendingTasks(); }

  template <class Section>
  Section* SectionOf(LocalConfigLogical::LocalConfigType type) {
    return dynamic_cast<Section*>(service->GetConfigInterface(type));
  }
  LocalConfigLogical::IAlarmConfig* Alarm() {
    return SectionOf<LocalConfigLogical::IAlarmConfig>(LocalConfigLogical::Alarm);
  }

  std::string File(const std::string& name) const { return dataDir + "/" + name; }
  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // What every save must leave: the user's document is a JSON object with the
  // document-wide keys, and the other user's document is untouched.
  void RequireStoredDocument(const char* after) {
    const std::string text = Stored();
    Json::Value root;
    FUZZ_REQUIRE(ParseJson(text, root), after);
    FUZZ_REQUIRE(root.isObject(), after);
    FUZZ_REQUIRE(root["VersionInfo"]["DefaultVersion"].isIntegral(), after);
    FUZZ_REQUIRE(root["AlarmSchedule"]["GetAlarmLinkActionChannel"].isIntegral(), after);
    FUZZ_REQUIRE(root["AlarmSchedule"]["AlarmAutoDisplayPicture"].isIntegral(), after);
    FUZZ_REQUIRE(database.memory.documents[OtherUserKey()] == kOtherUsersDocument, after);
  }

  static bool ParseJson(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    std::istringstream in(text);
    std::string errors;
    try {
      return Json::parseFromStream(builder, in, &root, &errors);
    } catch (const std::exception&) {
      return false;
    }
  }

  std::string dataDir;
  OrqPluginAPI::IClientLogicalPluginAPI* plugin = nullptr;
  LocalConfigLogical::ILocalConfig* service = nullptr;
  TestUserManager users;
  TestDBManager database;

 private:
  static constexpr const char* kOtherUsersDocument = "{\"VersionInfo\": {\"DefaultVersion\": 3}}";

  FuzzHost() {
    // A memory file system where there is one: every save of an alarm type
    // file is synced to disk.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/lcfuzz-XXXXXX";
    FUZZ_REQUIRE(mkdtemp(&pattern[0]) != nullptr, "a data directory");
    dataDir = pattern;
    std::atexit([] {
      boost::system::error_code ignored;
      boost::filesystem::remove_all(Instance().dataDir, ignored);
    });
    Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(dataDir);
    // Formats every record, as a real log does, and keeps none.
    PrintLog::instance()->SetSink([](const PrintLog::Record&) {});
    plugin = dynamic_cast<OrqPluginAPI::IClientLogicalPluginAPI*>(Orq_Plugin_GetInstance());
    FUZZ_REQUIRE(plugin != nullptr, "the plugin object");
    plugin->AddResourceManager(&users);
    plugin->AddResourceManager(&database);
    plugin->Initialize();
    service = dynamic_cast<LocalConfigLogical::ILocalConfig*>(plugin->GetResourceManager());
    FUZZ_REQUIRE(service != nullptr, "the service");
    using namespace LocalConfigLogical;  // the records and interfaces
    new ReadingObserver<IGeneralConfig, IGeneralConfigObserver, GeneralConfigInfo>(
        SectionOf<IGeneralConfig>(LocalConfigLogical::General));
    new ReadingObserver<IVideoConfig, IVideoConfigObserver, VideoConfigInfo>(
        SectionOf<IVideoConfig>(LocalConfigLogical::Video));
    new ReadingObserver<IFileStorageConfig, IFileStorageConfigObserver, FileStorageInfo>(
        SectionOf<IFileStorageConfig>(LocalConfigLogical::FileStorage));
    new ReadingObserver<IAlarmConfig, IAlarmConfigObserver, AlarmLinkInfo>(
        SectionOf<IAlarmConfig>(LocalConfigLogical::Alarm));
    new ReadingObserver<IKeyConfig, IKeyConfigObserver, KeyConfigInfo>(
        SectionOf<IKeyConfig>(LocalConfigLogical::Key));
    new ReadingObserver<ITvWallConfig, ITvWallConfigObserver, TvWallConfigInfo>(
        SectionOf<ITvWallConfig>(LocalConfigLogical::TvWall));
  }
};
