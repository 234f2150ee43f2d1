/*
 * Keeps the resource managers in a vector searched from front to back, so the earliest added entry
 * wins when two report the same name.
 */
#include "ResourceManagerList.h"

#include <algorithm>

namespace LocalConfigLogical {

void ResourceManagerList::Add(OrqPluginAPI::IAbstractResourceManager* manager) {
  if (std::find(m_entries.begin(), m_entries.end(), manager) == m_entries.end()) {
    m_entries.push_back(manager);
  }
}

void ResourceManagerList::Remove(OrqPluginAPI::IAbstractResourceManager* manager) {
  const auto it = std::find(m_entries.begin(), m_entries.end(), manager);
  if (it != m_entries.end()) m_entries.erase(it);
}

OrqPluginAPI::IAbstractResourceManager* ResourceManagerList::FindResourceManager(
    const std::string& name) const {
  for (OrqPluginAPI::IAbstractResourceManager* entry : m_entries) {
    // Add accepts null, so the null test must come before the call through `entry`.
    if (entry != nullptr && entry->GetResourceName() == name) return entry;
  }
  return nullptr;
}

}  // namespace LocalConfigLogical
