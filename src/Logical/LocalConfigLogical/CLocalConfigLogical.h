// The plugin object that the host drives, and the library's one export.
//
// It owns the resource-manager list, the store (as its only shared owner) and
// the ILocalConfig delegate; teardown destroys them in the opposite order.
// There is one per process, created by the first Orq_Plugin_GetInstance and
// destroyed only by the host.
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>

#include <host/PluginAPI.h>
#include <local_config/LocalConfigPlugin.h>

namespace LocalConfigLogical {

class LocalConfigDelegate;
class LocalConfigManager;
class ResourceManagerList;

class CLocalConfigLogical final : public OrqPluginAPI::IClientLogicalPluginAPI {
 public:
  CLocalConfigLogical();
  ~CLocalConfigLogical() override;
  CLocalConfigLogical(const CLocalConfigLogical&) = delete;
  CLocalConfigLogical& operator=(const CLocalConfigLogical&) = delete;

  std::string GetPluginName() override;
  bool AddResourceManager(OrqPluginAPI::IAbstractResourceManager* manager) override;
  bool RemoveResourceManager(OrqPluginAPI::IAbstractResourceManager* manager) override;
  bool Initialize() override;
  void Uninitialize() override;
  OrqPluginAPI::IAbstractResourceManager* GetResourceManager() override;

 private:
  std::unique_ptr<ResourceManagerList> m_resourceManagers;
  boost::shared_ptr<LocalConfigManager> m_localConfigManager;
  std::unique_ptr<LocalConfigDelegate> m_localConfigDelegate;
};

}  // namespace LocalConfigLogical
