// The configuration store: owns the six sections (each a manager held by a
// shared pointer and a facade), finds the peers in the plugin's resource
// manager list, and loads, saves, resets, exports and imports the logged-in
// user's whole configuration. Created and solely owned by the plugin object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include <local_config/LocalConfig.h>

namespace LocalConfigLogical {

class BaseConfig;
class BaseConfigManager;
class ResourceManagerList;

class LocalConfigManager {
 public:
  explicit LocalConfigManager(ResourceManagerList* resourceManagers);
  ~LocalConfigManager();
  LocalConfigManager(const LocalConfigManager&) = delete;
  LocalConfigManager& operator=(const LocalConfigManager&) = delete;

  // Creates the sections in type order. A second call keeps the sections
  // that exist, with their records and observers.
  void Init();
  // The facade of section `type` (1 to 6); null for other values and
  // before Init.
  IBasicConfig* GetConfigInterface(int type);

  std::int32_t LoadLocalConfig(bool notifyAll);
  std::int32_t LoadAlarmTypeInfo();
  std::int32_t SaveLocalConfig(bool resetToDefault);
  std::int32_t ResetLocalConfig();
  std::int32_t SetDefualtLocalConfigInfos(const std::string& json, std::int64_t version,
                                          bool checkVersion);
  std::string PacketLocalConfigToJson(const GeneralConfigInfo& general,
                                      const VideoConfigInfo& video,
                                      const TvWallConfigInfo& tvWall, const AlarmLinkInfo& alarm,
                                      FileStorageInfo& fileStorage, const KeyConfigInfo& key);
  std::string LoadConfigInfoToJson();

 private:
  bool HasAllSections() const;

  ResourceManagerList* m_resourceManagers;
  std::unique_ptr<BaseConfig> m_baseConfig;
  boost::shared_ptr<BaseConfigManager> m_baseConfigManager;
  bool m_alarmAutoDisplayPicture = false;
  bool m_getAlarmLinkActionChannel = false;
  bool m_checkDefaultVersion = false;
  std::int64_t m_configVersion = 0;
  std::int64_t m_defaultVersion = 0;
};

}  // namespace LocalConfigLogical
