// Loads the plugin library as the client does and drives its plugin object:
// dlopen, Orq_Plugin_GetInstance, the peers handed in, Initialize, and the
// ILocalConfig service. Plays the UI thread for the plugin's notifications.
// The peers belong to the caller and must outlive the host; the plugin object
// is destroyed here, through its virtual destructor, after the UI thread has
// stopped. The library stays loaded until the process ends, since objects it
// made may still be released by the host's singletons at exit.
#pragma once

#include <host/PluginAPI.h>
#include <local_config/ILocalConfig.h>

#include <string>
#include <vector>

#include "UiThread.h"

class PluginHost {
 public:
  // Throws ToolError (failed) when the library cannot be loaded or is not
  // the plugin.
  PluginHost(const std::string& libraryPath,
             const std::vector<OrqPluginAPI::IAbstractResourceManager*>& peers);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  LocalConfigLogical::ILocalConfig& Service();
  // Waits until every notification posted so far has been delivered.
  void FlushNotifications();
  // Delivers every notification posted so far on the calling thread (see
  // UiThread::RunHere).
  void DeliverNotificationsHere();

 private:
  void Release();

  OrqPluginAPI::IClientLogicalPluginAPI* m_plugin;
  LocalConfigLogical::ILocalConfig* m_service;
  std::vector<OrqPluginAPI::IAbstractResourceManager*> m_peers;
  UiThread m_uiThread;
};
