#include "LocalConfigDelegate.h"

#include "LocalConfigManager.h"

namespace LocalConfigLogical {

namespace {
const char kName[] = "LocalConfigLogical";
}

LocalConfigDelegate::LocalConfigDelegate(LocalConfigManager* store) : m_store(store) {}
LocalConfigDelegate::~LocalConfigDelegate() = default;

std::string LocalConfigDelegate::GetResourceName() { return kName; }
std::string LocalConfigDelegate::GetPluginName() { return kName; }

IBasicConfig* LocalConfigDelegate::GetConfigInterface(int type) {
  return m_store ? m_store->GetConfigInterface(type) : nullptr;
}

std::int32_t LocalConfigDelegate::LoadLocalConfig(bool notifyAll) {
  return m_store ? m_store->LoadLocalConfig(notifyAll) : -1;
}

std::int32_t LocalConfigDelegate::SetDefualtLocalConfigInfos(const std::string& json,
                                                             std::int64_t version,
                                                             bool checkVersion) {
  return m_store ? m_store->SetDefualtLocalConfigInfos(json, version, checkVersion) : -1;
}

std::int32_t LocalConfigDelegate::LoadAlarmTypeInfo() {
  return m_store ? m_store->LoadAlarmTypeInfo() : -1;
}

std::string LocalConfigDelegate::PacketLocalConfigToJson(
    const GeneralConfigInfo& general, const VideoConfigInfo& video, const TvWallConfigInfo& tvWall,
    const AlarmLinkInfo& alarm, FileStorageInfo& fileStorage, const KeyConfigInfo& key) {
  return m_store ? m_store->PacketLocalConfigToJson(general, video, tvWall, alarm, fileStorage, key)
                 : std::string();
}

std::int32_t LocalConfigDelegate::SaveLocalConfig() {
  return m_store ? m_store->SaveLocalConfig(false) : -1;
}

std::int32_t LocalConfigDelegate::ResetLocalConfig() {
  return m_store ? m_store->ResetLocalConfig() : -1;
}

std::string LocalConfigDelegate::LoadConfigInfoToJson() {
  return m_store ? m_store->LoadConfigInfoToJson() : std::string();
}

}  // namespace LocalConfigLogical
