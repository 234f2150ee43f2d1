// Drives the plugin library as the client does: the single plugin object
// with the benchmark's peers, initialised, its data directory set, the log
// kept out of the way and the UI loop played by the caller.
#pragma once

#include <atomic>
#include <string>

#include <host/Host.h>
#include <local_config/LocalConfig.h>
#include <local_config/LocalConfigPlugin.h>

#include "support/BenchPeers.h"

namespace bench {

class PluginDriver {
 public:
  PluginDriver() {
    // A client's log goes to its own file; the benchmarks count the records
    // (so that their formatting is still paid) and keep none.
    PrintLog::instance()->SetSink([this](const PrintLog::Record&) { ++logRecords; });
    plugin = dynamic_cast<OrqPluginAPI::IClientLogicalPluginAPI*>(Orq_Plugin_GetInstance());
    plugin->AddResourceManager(&users);
    plugin->AddResourceManager(&database);
    plugin->Initialize();
    service = dynamic_cast<LocalConfigLogical::ILocalConfig*>(plugin->GetResourceManager());
  }
  ~PluginDriver() {
    RunUi();
    plugin->RemoveResourceManager(&users);
    plugin->RemoveResourceManager(&database);
    PrintLog::instance()->SetSink(nullptr);
  }
  PluginDriver(const PluginDriver&) = delete;
  PluginDriver& operator=(const PluginDriver&) = delete;

  template <class Section>
  Section* Get(LocalConfigLogical::LocalConfigType type) {
    return dynamic_cast<Section*>(service->GetConfigInterface(type));
  }
  std::size_t RunUi() { return Common::CMessageLoopForUI::GetInstance()->RunPendingTasks(); }

  OrqPluginAPI::IClientLogicalPluginAPI* plugin = nullptr;
  LocalConfigLogical::ILocalConfig* service = nullptr;
  BenchUserManager users;
  BenchDBManager database;
  std::atomic<long> logRecords{0};
};

}  // namespace bench
