// The host's plugin interfaces and the registration of plugin instances.
//
// A plugin library hands the host one IClientLogicalPluginAPI object; the host
// gives it the resource managers of the other plugins, initialises it and asks
// it for its own resource manager. Resource managers belong to the plugin that
// provides them; nobody deletes one through this interface.
#pragma once

#include <string>
#include <vector>

#include <host/Export.h>

namespace OrqPluginAPI {

// A named service offered by a plugin. Its destructor is protected: the
// providing plugin owns the object.
class ORQ_INTERFACE IAbstractResourceManager {
 public:
  virtual std::string GetResourceName() = 0;
  virtual std::string GetPluginName() = 0;

 protected:
  ~IAbstractResourceManager() = default;
};

// What every plugin object offers the host.
class ORQ_INTERFACE IPluginAPI {
 public:
  virtual ~IPluginAPI() = default;
  virtual std::string GetPluginName() = 0;
  // Host notification sent once the plugin's library is in place; plugins
  // that need nothing from it keep the empty body.
  virtual void OnPluginLoaded() {}
};

// A plugin of the client's logical layer: it is wired to other plugins'
// resource managers and offers one resource manager of its own.
class ORQ_INTERFACE IClientLogicalPluginAPI : public IPluginAPI {
 public:
  virtual bool AddResourceManager(IAbstractResourceManager* manager) = 0;
  virtual bool RemoveResourceManager(IAbstractResourceManager* manager) = 0;
  virtual bool Initialize() = 0;
  virtual void Uninitialize() = 0;
  // Host notification that all plugins are initialised; the empty body means
  // nothing needs doing.
  virtual void OnAllPluginsInitialized() {}
  virtual IAbstractResourceManager* GetResourceManager() = 0;
};

}  // namespace OrqPluginAPI

// Records a plugin instance with the host. Every call adds one entry, in call
// order, also for a pointer that is already recorded.
ORQ_EXPORT void qRegisterStaticPluginInstanceFunction(OrqPluginAPI::IPluginAPI* plugin);

// Every pointer passed to qRegisterStaticPluginInstanceFunction, in call order.
ORQ_EXPORT const std::vector<OrqPluginAPI::IPluginAPI*>& qRegisteredStaticPluginInstances();
