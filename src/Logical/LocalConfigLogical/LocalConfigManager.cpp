#include "LocalConfigManager.h"

#include "BaseConfig.h"
#include "BaseConfigManager.h"
#include "ResourceManagerList.h"

namespace LocalConfigLogical {

LocalConfigManager::LocalConfigManager(ResourceManagerList* resourceManagers)
    : m_resourceManagers(resourceManagers) {}

LocalConfigManager::~LocalConfigManager() {
  m_baseConfigManager.reset();
  m_baseConfig.reset();
}

void LocalConfigManager::Init() {
  if (!m_baseConfigManager) {
    m_baseConfigManager = boost::shared_ptr<BaseConfigManager>(new BaseConfigManager);
    m_baseConfig.reset(new BaseConfig(m_baseConfigManager.get()));
  }
}

IBasicConfig* LocalConfigManager::GetConfigInterface(int type) {
  switch (type) {
    case General: return m_baseConfig.get();
    default: return nullptr;
  }
}

bool LocalConfigManager::HasAllSections() const { return false; }

std::int32_t LocalConfigManager::LoadLocalConfig(bool) { return -1; }
std::int32_t LocalConfigManager::LoadAlarmTypeInfo() { return -1; }
std::int32_t LocalConfigManager::SaveLocalConfig(bool) { return -1; }
std::int32_t LocalConfigManager::ResetLocalConfig() { return -1; }
std::int32_t LocalConfigManager::SetDefualtLocalConfigInfos(const std::string&, std::int64_t, bool) {
  return -1;
}
std::string LocalConfigManager::PacketLocalConfigToJson(const GeneralConfigInfo&,
                                                        const VideoConfigInfo&,
                                                        const TvWallConfigInfo&,
                                                        const AlarmLinkInfo&, FileStorageInfo&,
                                                        const KeyConfigInfo&) {
  return std::string();
}
std::string LocalConfigManager::LoadConfigInfoToJson() { return std::string(); }

}  // namespace LocalConfigLogical
