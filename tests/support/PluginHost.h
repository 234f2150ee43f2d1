// Drives the plugin library as the client does: the single plugin object
// with the tests' peers, initialised, a data directory of its own holding an
// alarm type file, and the UI loop played by the test.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include <host/Host.h>
#include <local_config/LocalConfig.h>

#include "support/JsonText.h"
#include "support/LogCapture.h"
#include "support/RecordingObserver.h"
#include "support/SampleAlarmTypeFile.h"
#include "support/TestPeers.h"

// Points the data centre at a temporary directory, logs one user in, and registers the user and
// database managers with the plugin before initialising it. The section getters then go through
// the service fetched at the end of the constructor. Tasks queued for the UI loop wait until the
// test calls RunUi or the object is destroyed. Stored and its companions look straight into the
// test database, past the plugin.
class PluginHost {
 public:
  explicit PluginHost(bool initialize = true) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lcplugXXXXXX";
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    dataDir = dir ? dir : "/tmp";
    Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(dataDir);
    plugin = dynamic_cast<OrqPluginAPI::IClientLogicalPluginAPI*>(Orq_Plugin_GetInstance());
    users.LogIn("alice", "10.0.0.1");
    plugin->AddResourceManager(&users);
    plugin->AddResourceManager(&database);
    // With `initialize` false the managers are registered, but the test has to call Initialize
    // itself.
    if (initialize) plugin->Initialize();
    service = dynamic_cast<LocalConfigLogical::ILocalConfig*>(plugin->GetResourceManager());
  }
  ~PluginHost() {
    // Pending tasks run first, while the managers are still registered and the members they may
    // use still exist.
    RunUi();
    plugin->RemoveResourceManager(&users);
    plugin->RemoveResourceManager(&database);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(dataDir, ignored);
  }

  template <class Section>
  Section* Get(int type) {
    // Gives null when the object found for `type` does not implement Section, so each number below
    // must stay paired with its interface.
    return dynamic_cast<Section*>(service->GetConfigInterface(type));
  }
  LocalConfigLogical::IGeneralConfig* General() { return Get<LocalConfigLogical::IGeneralConfig>(1); }
  LocalConfigLogical::IVideoConfig* Video() { return Get<LocalConfigLogical::IVideoConfig>(2); }
  LocalConfigLogical::IFileStorageConfig* Files() { return Get<LocalConfigLogical::IFileStorageConfig>(3); }
  LocalConfigLogical::IAlarmConfig* Alarm() { return Get<LocalConfigLogical::IAlarmConfig>(4); }
  LocalConfigLogical::IKeyConfig* Key() { return Get<LocalConfigLogical::IKeyConfig>(5); }
  LocalConfigLogical::ITvWallConfig* TvWall() { return Get<LocalConfigLogical::ITvWallConfig>(6); }

  std::size_t RunUi() { return Common::CMessageLoopForUI::GetInstance()->RunPendingTasks(); }

  // Must match the name and address given to LogIn in the constructor, or the lookups below miss
  // the user's document.
  LocalDBLogical::LocalConfigKey UserKey() const { return {"alice", "10.0.0.1"}; }
  // Indexing creates an empty document when there is none, so HasStored is true after any call of
  // this or StoredJson. Check HasStored first.
  std::string& Stored() { return database.memory.documents[UserKey()]; }
  bool HasStored() const { return database.memory.documents.count(UserKey()) != 0; }
  Json::Value StoredJson() { return ParseJsonText(Stored()); }

  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream out(dataDir + "/" + name, std::ios::binary);
    out << content;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(dataDir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dataDir;
  OrqPluginAPI::IClientLogicalPluginAPI* plugin = nullptr;
  LocalConfigLogical::ILocalConfig* service = nullptr;
  TestUserManager users;
  TestDBManager database;
  // Constructed before the constructor's body runs, so records logged during the plugin's
  // initialisation are captured too.
  LogCapture log;
};

