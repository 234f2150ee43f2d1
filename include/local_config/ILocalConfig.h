// The local configuration service that the plugin offers to the client's
// other plugins: section interfaces by type, and loading, saving, resetting,
// exporting and default import of the whole configuration of the logged-in
// user. Obtained from the plugin's GetResourceManager; owned by the plugin.
#pragma once

#include <cstdint>
#include <string>

#include <host/Export.h>
#include <host/PluginAPI.h>
#include <local_config/IAlarmConfig.h>
#include <local_config/IBasicConfig.h>
#include <local_config/IFileStorageConfig.h>
#include <local_config/IGeneralConfig.h>
#include <local_config/IKeyConfig.h>
#include <local_config/ITvWallConfig.h>
#include <local_config/IVideoConfig.h>

namespace LocalConfigLogical {

class ORQ_INTERFACE ILocalConfig : public OrqPluginAPI::IAbstractResourceManager {
 public:
  // The section of LocalConfigType `type` (1 to 6), null for any other value
  // or before initialisation. Owned by the plugin.
  virtual IBasicConfig* GetConfigInterface(int type) = 0;
  // Loads the logged-in user's stored settings into the sections: 1 loaded,
  // 0 replaced by the defaults, -1 could not load (nothing is changed, also
  // when the database could not read what is stored).
  virtual std::int32_t LoadLocalConfig(bool notifyAll) = 0;
  // Makes a JSON default configuration every section's default record.
  virtual std::int32_t SetDefualtLocalConfigInfos(const std::string& json, std::int64_t version,
                                                  bool checkVersion) = 0;
  // Refreshes the alarm section's per-alarm-type table from its file.
  virtual std::int32_t LoadAlarmTypeInfo() = 0;
  // JSON text of the given records; fileStorage receives the fallback
  // directories that the writer puts in place of missing ones.
  virtual std::string PacketLocalConfigToJson(const GeneralConfigInfo& general,
                                              const VideoConfigInfo& video,
                                              const TvWallConfigInfo& tvWall,
                                              const AlarmLinkInfo& alarm,
                                              FileStorageInfo& fileStorage,
                                              const KeyConfigInfo& key) = 0;
  // Stores the current records: 1 stored, 0 refused (or the database could
  // not read what is stored, and nothing was written), -1 missing a peer,
  // user or the sections.
  virtual std::int32_t SaveLocalConfig() = 0;
  // Every section back to its built-in defaults, in memory only.
  virtual std::int32_t ResetLocalConfig() = 0;
  // The stored document as JSON text, empty when there is none or the
  // database could not read it.
  virtual std::string LoadConfigInfoToJson() = 0;
  virtual ~ILocalConfig() = default;
};

}  // namespace LocalConfigLogical
