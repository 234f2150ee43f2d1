#include "CLocalConfigLogical.h"

#include "LocalConfigDelegate.h"
#include "LocalConfigManager.h"
#include "ResourceManagerList.h"

namespace LocalConfigLogical {

CLocalConfigLogical::CLocalConfigLogical()
    : m_resourceManagers(new ResourceManagerList),
      m_localConfigManager(new LocalConfigManager(m_resourceManagers.get())),
      m_localConfigDelegate(new LocalConfigDelegate(m_localConfigManager.get())) {}

CLocalConfigLogical::~CLocalConfigLogical() {
  m_localConfigDelegate.reset();
  m_localConfigManager.reset();
  m_resourceManagers.reset();
}

std::string CLocalConfigLogical::GetPluginName() { return "LocalConfigLogical"; }

bool CLocalConfigLogical::AddResourceManager(OrqPluginAPI::IAbstractResourceManager* manager) {
  m_resourceManagers->Add(manager);
  return true;
}

bool CLocalConfigLogical::RemoveResourceManager(OrqPluginAPI::IAbstractResourceManager* manager) {
  m_resourceManagers->Remove(manager);
  return true;
}

bool CLocalConfigLogical::Initialize() {
  m_localConfigManager->Init();
  return true;
}

void CLocalConfigLogical::Uninitialize() {}

OrqPluginAPI::IAbstractResourceManager* CLocalConfigLogical::GetResourceManager() {
  return m_localConfigDelegate.get();
}

}  // namespace LocalConfigLogical

namespace {
LocalConfigLogical::CLocalConfigLogical* g_plugin = nullptr;
}

extern "C" OrqPluginAPI::IPluginAPI* Orq_Plugin_GetInstance() {
  if (g_plugin == nullptr) g_plugin = new LocalConfigLogical::CLocalConfigLogical;
  qRegisterStaticPluginInstanceFunction(g_plugin);
  return g_plugin;
}
