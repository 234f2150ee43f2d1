// The configuration store: owns the six sections (each a manager held by a
// shared pointer and a facade), finds the peers in the plugin's resource
// manager list, and loads, saves, resets, exports and imports the logged-in
// user's whole configuration. Created and solely owned by the plugin object;
// its operations run on the caller's thread and must not overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include <host/LocalDBManager.h>
#include <local_config/LocalConfig.h>

namespace LocalConfigLogical {

class AlarmConfig;
class AlarmConfigManager;
class BaseConfig;
class BaseConfigManager;
class FileStorageConfig;
class FileStorageConfigManager;
class KeyConfig;
class KeyConfigManager;
class ResourceManagerList;
class TvWallConfig;
class TvWallConfigManager;
class VideoConfig;
class VideoConfigManager;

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

  // Loading: 1 loaded, 0 replaced by the defaults, -1 cannot load (a query
  // that the table answers with a failure included: nothing is changed).
  std::int32_t LoadLocalConfig(bool notifyAll);
  std::int32_t LoadAlarmTypeInfo();
  // Reads "AlarmTypeInfo.xml" of the local data directory into both tables:
  // -1 when the file cannot be loaded, else 1 or 0 as the parser answers.
  std::int32_t ReadAlarmTypeInfoFile(MapFlashTable& mapFlash, AlarmTypeTable& alarmTypes);

  // Saving: 1 stored, 0 refused by the table (or its query failed, and
  // nothing was written), -1 something missing.
  std::int32_t SaveLocalConfig(bool resetToDefault);
  std::int32_t ResetLocalConfig();

  std::int32_t SetDefualtLocalConfigInfos(const std::string& json, std::int64_t version,
                                          bool checkVersion);
  std::string PacketLocalConfigToJson(const GeneralConfigInfo& general,
                                      const VideoConfigInfo& video,
                                      const TvWallConfigInfo& tvWall, const AlarmLinkInfo& alarm,
                                      FileStorageInfo& fileStorage, const KeyConfigInfo& key);
  std::string LoadConfigInfoToJson();

  // The document readers.
  bool ReadJsonString(const std::string& text, Json::Value& root);
  bool ParseJsonValue(const Json::Value& root, GeneralConfigInfo& general, VideoConfigInfo& video,
                      FileStorageInfo& fileStorage, AlarmLinkInfo& alarm, KeyConfigInfo& key,
                      TvWallConfigInfo& tvWall, std::int64_t& version);
  bool ParseXmlDoc(pugi::xml_node first, GeneralConfigInfo& general, VideoConfigInfo& video,
                   FileStorageInfo& fileStorage, AlarmLinkInfo& alarm, KeyConfigInfo& key,
                   TvWallConfigInfo& tvWall);
  bool IsDirectoryPath(std::string path);

 private:
  // One record per section, at the built-in defaults until a reader fills it.
  struct Records {
    GeneralConfigInfo general;
    VideoConfigInfo video;
    FileStorageInfo fileStorage;
    AlarmLinkInfo alarm;
    KeyConfigInfo key;
    TvWallConfigInfo tvWall;
  };

  bool HasAllSections() const;
  // The logged-in user's document key; false when the user manager or the
  // user is missing.
  bool FindCurrentUserKey(LocalDBLogical::LocalConfigKey& key) const;
  // The local database's document table, or null.
  LocalDBLogical::ILocalConfigTable* FindConfigTable() const;
  // The table's answer to the query of `key` (0: `text` is what is stored,
  // empty for nothing); any other answer is logged by `function`, and the
  // caller then neither writes nor applies anything.
  static std::int32_t QueryStoredText(LocalDBLogical::ILocalConfigTable& table,
                                      const LocalDBLogical::LocalConfigKey& key,
                                      std::string& text, const char* function);
  bool ParseJsonRecords(const Json::Value& root, Records& records, std::int64_t& version);
  void ApplyRecords(const Records& records);
  void AnnounceChanges(bool quiet);

  ResourceManagerList* m_resourceManagers;
  std::unique_ptr<BaseConfig> m_baseConfig;
  boost::shared_ptr<BaseConfigManager> m_baseConfigManager;
  std::unique_ptr<VideoConfig> m_videoConfig;
  boost::shared_ptr<VideoConfigManager> m_videoConfigManager;
  std::unique_ptr<FileStorageConfig> m_fileStorageConfig;
  boost::shared_ptr<FileStorageConfigManager> m_fileStorageConfigManager;
  std::unique_ptr<AlarmConfig> m_alarmConfig;
  boost::shared_ptr<AlarmConfigManager> m_alarmConfigManager;
  std::unique_ptr<KeyConfig> m_keyConfig;
  boost::shared_ptr<KeyConfigManager> m_keyConfigManager;
  std::unique_ptr<TvWallConfig> m_tvWallConfig;
  boost::shared_ptr<TvWallConfigManager> m_tvWallConfigManager;
  bool m_alarmAutoDisplayPicture = false;
  bool m_getAlarmLinkActionChannel = false;
  bool m_checkDefaultVersion = false;
  std::int64_t m_configVersion = 0;
  std::int64_t m_defaultVersion = 0;
  // The JSON reader of ReadJsonString, with JsonCpp's default settings.
  std::unique_ptr<Json::CharReader> m_jsonReader;
  // The stored document as LoadLocalConfig and SaveLocalConfig query it;
  // apart, since a load may save.
  std::string m_loadedText;
  std::string m_storedText;
};

}  // namespace LocalConfigLogical
