// The resource managers that the host hands to the plugin, in the order they
// were added. The list owns its storage, not the resource managers: they
// belong to the plugins that provide them.
#pragma once

#include <string>
#include <vector>

#include <host/PluginAPI.h>

namespace LocalConfigLogical {

class ResourceManagerList {
 public:
  // Appends `manager` unless the list holds it already; a null pointer is
  // kept as an entry like any other.
  void Add(OrqPluginAPI::IAbstractResourceManager* manager);
  // Removes the first entry equal to `manager`, if there is one.
  void Remove(OrqPluginAPI::IAbstractResourceManager* manager);
  // The first non-null entry whose GetResourceName is exactly `name`
  // (case-sensitive), or null.
  OrqPluginAPI::IAbstractResourceManager* FindResourceManager(const std::string& name) const;

  const std::vector<OrqPluginAPI::IAbstractResourceManager*>& Entries() const { return m_entries; }

 private:
  std::vector<OrqPluginAPI::IAbstractResourceManager*> m_entries;
};

}  // namespace LocalConfigLogical
