#include "PluginHost.h"

#include <dlfcn.h>

#include "ToolError.h"

namespace {

using GetInstanceFunction = OrqPluginAPI::IPluginAPI* (*)();

GetInstanceFunction LoadEntry(const std::string& libraryPath) {
  void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    throw ToolError::Failed("cannot load plugin '" + libraryPath +
                            "': " + (reason ? reason : "unknown error"));
  }
  ::dlerror();
  void* entry = ::dlsym(library, "Orq_Plugin_GetInstance");
  if (entry == nullptr) {
    ::dlclose(library);
    throw ToolError::Failed("'" + libraryPath +
                            "' is not a plugin: it has no Orq_Plugin_GetInstance");
  }
  return reinterpret_cast<GetInstanceFunction>(entry);
}

}  // namespace

PluginHost::PluginHost(const std::string& libraryPath,
                       const std::vector<OrqPluginAPI::IAbstractResourceManager*>& peers)
    : m_plugin(nullptr), m_service(nullptr), m_peers(peers) {
  GetInstanceFunction getInstance = LoadEntry(libraryPath);
  OrqPluginAPI::IPluginAPI* instance = getInstance();
  m_plugin = dynamic_cast<OrqPluginAPI::IClientLogicalPluginAPI*>(instance);
  if (m_plugin == nullptr) {
    delete instance;
    throw ToolError::Failed("'" + libraryPath + "' does not give a logical plugin object");
  }
  for (OrqPluginAPI::IAbstractResourceManager* peer : m_peers) m_plugin->AddResourceManager(peer);
  m_plugin->Initialize();
  m_service = dynamic_cast<LocalConfigLogical::ILocalConfig*>(m_plugin->GetResourceManager());
  if (m_service == nullptr) {
    Release();
    throw ToolError::Failed("'" + libraryPath + "' does not offer the local configuration service");
  }
}

PluginHost::~PluginHost() { Release(); }

LocalConfigLogical::ILocalConfig& PluginHost::Service() { return *m_service; }

void PluginHost::FlushNotifications() { m_uiThread.Flush(); }

void PluginHost::DeliverNotificationsHere() { m_uiThread.RunHere(); }

void PluginHost::Release() {
  m_uiThread.Stop();
  if (m_plugin == nullptr) return;
  m_plugin->Uninitialize();
  for (OrqPluginAPI::IAbstractResourceManager* peer : m_peers) {
    m_plugin->RemoveResourceManager(peer);
  }
  delete m_plugin;
  m_plugin = nullptr;
  m_service = nullptr;
}
