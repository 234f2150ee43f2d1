#include "FileStorageConfig.h"

namespace LocalConfigLogical {

std::int32_t FileStorageConfig::SetConfig(const FileStorageInfo& config) {
  return m_manager ? m_manager->SetConfig(config) : -1;
}

bool FileStorageConfig::NotifyChanged() { return m_manager ? m_manager->NotifyChanged() : false; }

std::int32_t FileStorageConfig::PacketJsonValue(Json::Value& doc, FileStorageInfo& config) {
  return m_manager ? FileStorageConfigManager::PacketJsonValue(doc, config) : -1;
}

}  // namespace LocalConfigLogical
