/*
 * Keeps a process-wide list of plugin pointers in the order of registration, where a plugin
 * registered twice is listed twice. Mutex and list are built on first use, so registering works
 * even during static initialisation.
 */
#include <host/PluginAPI.h>

#include <mutex>

namespace {

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<OrqPluginAPI::IPluginAPI*>& Registry() {
  static std::vector<OrqPluginAPI::IPluginAPI*> registry;
  return registry;
}

}  // namespace

void qRegisterStaticPluginInstanceFunction(OrqPluginAPI::IPluginAPI* plugin) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(plugin);
}

const std::vector<OrqPluginAPI::IPluginAPI*>& qRegisteredStaticPluginInstances() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Registry();
}
