// ILocalConfig, the service the plugin publishes: every operation forwards to
// the store, which the plugin object owns and outlives this delegate.
#pragma once

#include <local_config/ILocalConfig.h>

namespace LocalConfigLogical {

class LocalConfigManager;

class LocalConfigDelegate final : public ILocalConfig {
 public:
  explicit LocalConfigDelegate(LocalConfigManager* store);

  std::string GetResourceName() override;
  std::string GetPluginName() override;
  IBasicConfig* GetConfigInterface(int type) override;
  std::int32_t LoadLocalConfig(bool notifyAll) override;
  std::int32_t SetDefualtLocalConfigInfos(const std::string& json, std::int64_t version,
                                          bool checkVersion) override;
  std::int32_t LoadAlarmTypeInfo() override;
  std::string PacketLocalConfigToJson(const GeneralConfigInfo& general,
                                      const VideoConfigInfo& video,
                                      const TvWallConfigInfo& tvWall, const AlarmLinkInfo& alarm,
                                      FileStorageInfo& fileStorage,
                                      const KeyConfigInfo& key) override;
  std::int32_t SaveLocalConfig() override;
  std::int32_t ResetLocalConfig() override;
  std::string LoadConfigInfoToJson() override;
  ~LocalConfigDelegate() override;

 private:
  LocalConfigManager* m_store;
};

}  // namespace LocalConfigLogical
