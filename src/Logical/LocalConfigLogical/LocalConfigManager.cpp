#include "LocalConfigManager.h"

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>

#include <boost/filesystem.hpp>

#include <host/GlobalDataCenter.h>
#include <host/UserManager.h>

#include "AlarmConfig.h"
#include "AlarmConfigManager.h"
#include "AlarmTypeFile.h"
#include "BaseConfig.h"
#include "BaseConfigManager.h"
#include "DocumentValues.h"
#include "FileStorageConfig.h"
#include "FileStorageConfigManager.h"
#include "KeyConfig.h"
#include "KeyConfigManager.h"
#include "LogSource.h"
#include "ResourceManagerList.h"
#include "StoredDocumentForm.h"
#include "TvWallConfig.h"
#include "TvWallConfigManager.h"
#include "VideoConfig.h"
#include "VideoConfigManager.h"

namespace LocalConfigLogical {

namespace {

const char kSource[] = "src/Logical/LocalConfigLogical/LocalConfigManager";

// The groups of the JSON form, in the order the reader walks them.
const char* const kJsonGroups[] = {
    kVersionGroup,  "BaseSettingInfo", "ShowSetting",  "TalkConfInfo", "RealMonitorInfo",
    "Security",     "AutoLockApp",     "PicAccessInfo", "PlayBackInfo", "RecordConfig",
    "AlarmLink",    "ShortcutKey",     "TvWall",        "AlarmSchedule",
};

bool IsExistingDirectory(const std::string& text) {
  boost::system::error_code error;
  return !text.empty() && boost::filesystem::is_directory(boost::filesystem::path(text), error);
}

}  // namespace

LocalConfigManager::LocalConfigManager(ResourceManagerList* resourceManagers)
    : m_resourceManagers(resourceManagers),
      m_jsonReader(Json::CharReaderBuilder().newCharReader()) {}

LocalConfigManager::~LocalConfigManager() {
  // Managers go in reverse type order; a task still queued in the UI loop
  // holds only a weak reference and finds its manager gone.
  m_tvWallConfigManager.reset();
  m_keyConfigManager.reset();
  m_alarmConfigManager.reset();
  m_fileStorageConfigManager.reset();
  m_videoConfigManager.reset();
  m_baseConfigManager.reset();
  m_baseConfig.reset();
  m_videoConfig.reset();
  m_fileStorageConfig.reset();
  m_alarmConfig.reset();
  m_keyConfig.reset();
  m_tvWallConfig.reset();
}

namespace {

template <class Manager, class Facade>
void CreateSection(boost::shared_ptr<Manager>& manager, std::unique_ptr<Facade>& facade) {
  if (manager) return;  // a second Init keeps what exists
  manager = boost::shared_ptr<Manager>(new Manager);
  facade.reset(new Facade(manager.get()));
}

}  // namespace

void LocalConfigManager::Init() {
  CreateSection(m_baseConfigManager, m_baseConfig);
  CreateSection(m_videoConfigManager, m_videoConfig);
  CreateSection(m_fileStorageConfigManager, m_fileStorageConfig);
  CreateSection(m_alarmConfigManager, m_alarmConfig);
  CreateSection(m_keyConfigManager, m_keyConfig);
  CreateSection(m_tvWallConfigManager, m_tvWallConfig);
}

IBasicConfig* LocalConfigManager::GetConfigInterface(int type) {
  switch (type) {
    case General: return m_baseConfig.get();
    case Video: return m_videoConfig.get();
    case FileStorage: return m_fileStorageConfig.get();
    case Alarm: return m_alarmConfig.get();
    case Key: return m_keyConfig.get();
    case TvWall: return m_tvWallConfig.get();
    default: return nullptr;
  }
}

bool LocalConfigManager::HasAllSections() const {
  return m_baseConfig && m_videoConfig && m_fileStorageConfig && m_alarmConfig && m_keyConfig &&
         m_tvWallConfig;
}

bool LocalConfigManager::FindCurrentUserKey(LocalDBLogical::LocalConfigKey& key) const {
  auto* users = dynamic_cast<UserLogical::IUserManager*>(
      m_resourceManagers ? m_resourceManagers->FindResourceManager("UserManager") : nullptr);
  if (users == nullptr) return false;
  boost::shared_ptr<UserLogical::IUser> user;
  users->GetUser(user, users->GetCurrentUserId());
  if (!user) return false;
  UserLogical::UserInfo info;
  user->GetUserInfo(info);
  key = LocalDBLogical::LocalConfigKey(info.login.userName, info.login.serverAddress);
  return true;
}

std::int32_t LocalConfigManager::QueryStoredText(LocalDBLogical::ILocalConfigTable& table,
                                                const LocalDBLogical::LocalConfigKey& key,
                                                std::string& text, const char* function) {
  const int answer = table.QueryConfig(key, text);
  if (answer != 0) {
    LC_LOG(kSource, function, 4, "Querying the Local Config failed (%d); nothing is changed",
           answer);
  }
  return answer;
}

LocalDBLogical::ILocalConfigTable* LocalConfigManager::FindConfigTable() const {
  auto* database = dynamic_cast<LocalDBLogical::ILocalDBManager*>(
      m_resourceManagers ? m_resourceManagers->FindResourceManager("LocalDBManager") : nullptr);
  return database ? database->GetLocalConfigTable() : nullptr;
}

void LocalConfigManager::ApplyRecords(const Records& records) {
  m_baseConfig->SetConfig(records.general);
  m_videoConfig->SetConfig(records.video);
  m_fileStorageConfig->SetConfig(records.fileStorage);
  m_alarmConfig->SetConfig(records.alarm, true);
  m_keyConfig->SetConfig(records.key);
  m_tvWallConfig->SetConfig(records.tvWall);
}

void LocalConfigManager::AnnounceChanges(bool quiet) {
  m_baseConfig->NotifyChanged(quiet);
  m_videoConfig->NotifyChanged(quiet);
  m_fileStorageConfig->NotifyChanged();
  m_alarmConfig->NotifyChanged();
  m_keyConfig->NotifyChanged();
  m_tvWallConfig->NotifyChanged(quiet);
}

std::int32_t LocalConfigManager::LoadLocalConfig(bool notifyAll) {
  if (!HasAllSections()) return -1;
  LocalDBLogical::LocalConfigKey key;
  if (!FindCurrentUserKey(key)) return -1;
  LocalDBLogical::ILocalConfigTable* table = FindConfigTable();
  if (table == nullptr) return -1;

  // The document goes into a buffer that the store keeps, so that a login
  // does not take (and the allocator merge for) a fresh block of its size.
  // Emptied first: a peer that answers without touching it means nothing
  // stored, as with a fresh string.
  std::string& text = m_loadedText;
  text.clear();
  // A table that cannot read the row is no user without settings: storing
  // the defaults now would overwrite what may still be stored there.
  static const char kFunction[] = "LocalConfigLogical::LocalConfigManager::LoadLocalConfig";
  if (QueryStoredText(*table, key, text, kFunction) != 0) return -1;
  if (text.empty()) {
    SaveLocalConfig(true);
    return 0;
  }

  Records records;
  pugi::xml_document xml;
  // Kept until the load ends rather than dropped once read: freeing its many
  // small blocks just before the alarm type file's large ones are taken
  // would make the allocator merge them all, on every login.
  Json::Value root;
  if (ReadLegacyXmlForm(text, xml)) {
    pugi::xml_node first = xml.first_child();
    if (!first) return -1;
    ParseXmlDoc(first, records.general, records.video, records.fileStorage, records.alarm,
                records.key, records.tvWall);
  } else {
    if (!ReadJsonString(text, root)) {
      // Kept in the log so that the user's unreadable settings can be
      // recovered by hand after the defaults replace them.
      LC_LOG(kSource, kFunction, 2, "Unreadable Local Config replaced by the defaults: %s",
             text.c_str());
      SaveLocalConfig(true);
      return 0;
    }
    ParseJsonRecords(root, records, m_configVersion);
  }

  if (m_checkDefaultVersion && m_defaultVersion > m_configVersion) {
    SaveLocalConfig(true);
    m_checkDefaultVersion = false;
    return 0;
  }

  ApplyRecords(records);
  AnnounceChanges(!notifyAll);
  return 1;
}

std::int32_t LocalConfigManager::LoadAlarmTypeInfo() {
  if (!HasAllSections()) return -1;
  AlarmLinkInfo record;
  m_alarmConfig->GetConfig(record);
  MapFlashTable scratch;
  const std::int32_t answer = ReadAlarmTypeInfoFile(scratch, record.AlarmTypeInfo);
  m_alarmConfig->SetConfig(record, true);
  return answer;
}

std::int32_t LocalConfigManager::ReadAlarmTypeInfoFile(MapFlashTable& mapFlash,
                                                       AlarmTypeTable& alarmTypes) {
  const std::string path =
      Common::CGlobalDataCenter::GetInstance()->GetLocalDataDirPath() + "/AlarmTypeInfo.xml";
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto)) return -1;
  return AlarmTypeFile::Parse(doc, mapFlash, alarmTypes) ? 1 : 0;
}

std::int32_t LocalConfigManager::SaveLocalConfig(bool resetToDefault) {
  if (!HasAllSections()) return -1;

  Json::Value doc(Json::objectValue);
  Records defaults;
  if (resetToDefault) {
    m_baseConfig->GetDefaultConfig(defaults.general);
    m_baseConfig->PacketJsonValue(doc, defaults.general);
    m_videoConfig->GetDefaultConfig(defaults.video);
    m_videoConfig->PacketJsonValue(doc, defaults.video);
    m_fileStorageConfig->GetDefaultConfig(defaults.fileStorage);
    m_fileStorageConfig->PacketJsonValue(doc, defaults.fileStorage);
    m_alarmConfig->GetDefaultConfig(defaults.alarm);
    m_alarmConfig->PacketJsonValue(doc, defaults.alarm);
    m_keyConfig->GetDefaultConfig(defaults.key);
    m_keyConfig->PacketJsonValue(doc, defaults.key);
    m_tvWallConfig->GetDefaultConfig(defaults.tvWall);
    m_tvWallConfig->PacketJsonValue(doc, defaults.tvWall);
    m_configVersion = m_defaultVersion;
  } else {
    m_baseConfig->PacketJsonValue(doc);
    m_videoConfig->PacketJsonValue(doc);
    m_fileStorageConfig->PacketJsonValue(doc);
    m_alarmConfig->PacketJsonValue(doc);
    m_keyConfig->PacketJsonValue(doc);
    m_tvWallConfig->PacketJsonValue(doc);
  }

  EnsureJsonGroups(doc, {kVersionGroup});
  doc[kVersionGroup][kDefaultVersionKey] = Json::Value(static_cast<Json::Int64>(m_configVersion));
  EnsureJsonGroups(doc, {"AlarmSchedule"});
  doc["AlarmSchedule"]["GetAlarmLinkActionChannel"] = Json::Value(m_getAlarmLinkActionChannel ? 1 : 0);
  doc["AlarmSchedule"]["AlarmAutoDisplayPicture"] = Json::Value(m_alarmAutoDisplayPicture ? 1 : 0);

  LocalDBLogical::LocalConfigKey key;
  if (!FindCurrentUserKey(key)) return -1;
  LocalDBLogical::ILocalConfigTable* table = FindConfigTable();
  if (table == nullptr) return -1;

  // Only whether a row exists matters; the buffer is kept as for loading.
  // When the table cannot tell, neither an insert nor an update is the right
  // write: the save ends as one that the table refused.
  m_storedText.clear();
  bool written = false;
  if (QueryStoredText(*table, key, m_storedText,
                      "LocalConfigLogical::LocalConfigManager::SaveLocalConfig") == 0) {
    const bool insert = m_storedText.empty();
    const std::string text = doc.toStyledString();
    written = (insert ? table->InsertConfig(key, text) : table->UpdateConfig(key, text)) == 0;
  }

  if (resetToDefault && written) ApplyRecords(defaults);
  AnnounceChanges(resetToDefault);
  return written ? 1 : 0;
}

std::int32_t LocalConfigManager::ResetLocalConfig() {
  if (!HasAllSections()) return -1;
  m_baseConfig->ResetConfig();
  m_videoConfig->ResetConfig();
  m_fileStorageConfig->ResetConfig();
  m_alarmConfig->ResetConfig();
  m_keyConfig->ResetConfig();
  m_tvWallConfig->ResetConfig();
  return 0;
}

std::int32_t LocalConfigManager::SetDefualtLocalConfigInfos(const std::string& json,
                                                            std::int64_t version,
                                                            bool checkVersion) {
  if (version != 0 && version == m_defaultVersion) return 0;
  Json::Value root;
  if (!ReadJsonString(json, root)) {
    LC_LOG(kSource, "LocalConfigLogical::LocalConfigManager::SetDefualtLocalConfigInfos", 6,
           "Default Local config string is wrong");
    return -1;
  }
  // Refused before anything is read, so that a refused import changes nothing.
  if (!HasAllSections()) return -1;

  Records records;
  std::int64_t documentVersion = m_defaultVersion;
  ParseJsonRecords(root, records, documentVersion);
  m_baseConfig->SetDefaultConfig(records.general);
  m_videoConfig->SetDefaultConfig(records.video);
  m_fileStorageConfig->SetDefaultConfig(records.fileStorage);
  m_alarmConfig->SetDefaultConfig(records.alarm);
  m_keyConfig->SetDefaultConfig(records.key);
  m_tvWallConfig->SetDefaultConfig(records.tvWall);
  m_defaultVersion = version;
  m_checkDefaultVersion = checkVersion;
  return 0;
}

std::string LocalConfigManager::PacketLocalConfigToJson(
    const GeneralConfigInfo& general, const VideoConfigInfo& video, const TvWallConfigInfo& tvWall,
    const AlarmLinkInfo& alarm, FileStorageInfo& fileStorage, const KeyConfigInfo& key) {
  if (!HasAllSections()) return std::string();
  Json::Value doc;
  m_baseConfig->PacketJsonValue(doc, general);
  m_videoConfig->PacketJsonValue(doc, video);
  m_fileStorageConfig->PacketJsonValue(doc, fileStorage);
  m_alarmConfig->PacketJsonValue(doc, alarm);
  m_keyConfig->PacketJsonValue(doc, key);
  m_tvWallConfig->PacketJsonValue(doc, tvWall);
  return doc.toStyledString();
}

std::string LocalConfigManager::LoadConfigInfoToJson() {
  static const char kFunction[] = "LocalConfigLogical::LocalConfigManager::LoadConfigInfoToJson";
  LocalDBLogical::LocalConfigKey key;
  if (!FindCurrentUserKey(key)) return std::string();
  LocalDBLogical::ILocalConfigTable* table = FindConfigTable();
  if (table == nullptr) return std::string();
  std::string text;
  if (QueryStoredText(*table, key, text, kFunction) != 0 || text.empty()) return std::string();

  Json::Value root;
  if (!ReadJsonString(text, root)) {
    pugi::xml_document xml;
    if (!xml.load_string(text.c_str())) return std::string();
    root = Json::Value();
    for (pugi::xml_node node : xml.children()) {
      LC_LOG(kSource, kFunction, 2, "xml node: %s", node.name());
      Json::Value group;
      for (pugi::xml_node child : node.children()) {
        LC_LOG(kSource, kFunction, 2, "xml child node: %s", child.name());
        if (*child.name() == '\0') continue;
        std::string value = child.child_value();
        if (IsExistingDirectory(value)) {
          for (char& c : value) {
            if (c == '\\') c = '/';
          }
        }
        group[child.name()] = Json::Value(value);
      }
      if (*node.name() != '\0') root[node.name()] = group;
    }
    LC_LOG(kSource, kFunction, 2, "Local Config Json: %s", root.toStyledString().c_str());
  }

  if (m_alarmConfig) {
    AlarmLinkInfo alarm;
    m_alarmConfig->GetConfig(alarm);
    // A root that is not an object cannot take a member; it is given as it is.
    if (!alarm.MapFlashInfo.empty() && (root.isObject() || root.isNull())) {
      root["MapFlashInfo"] = AlarmConfigManager::MapFlashJson(alarm.MapFlashInfo);
    }
  }
  return root.toStyledString();
}

bool LocalConfigManager::ReadJsonString(const std::string& text, Json::Value& root) {
  // What parseFromStream does with the default settings, without copying
  // the text through two streams first, and with one reader for the store's
  // life (a parse starts by resetting it).
  std::string errors;
  bool parsed = false;
  try {
    parsed = m_jsonReader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception& error) {
    // The parser throws, rather than answers, on nesting beyond its limit.
    errors = error.what();
  }
  if (!parsed) {
    LC_LOG(kSource, "LocalConfigLogical::LocalConfigManager::ReadJsonString", 6,
           "Parse Json LocalConfig Failed error is %s", errors.c_str());
  }
  return parsed;
}

bool LocalConfigManager::ParseJsonRecords(const Json::Value& root, Records& records,
                                          std::int64_t& version) {
  return ParseJsonValue(root, records.general, records.video, records.fileStorage, records.alarm,
                        records.key, records.tvWall, version);
}

bool LocalConfigManager::ParseJsonValue(const Json::Value& root, GeneralConfigInfo& general,
                                        VideoConfigInfo& video, FileStorageInfo& fileStorage,
                                        AlarmLinkInfo& alarm, KeyConfigInfo& key,
                                        TvWallConfigInfo& tvWall, std::int64_t& version) {
  if (!root.isObject()) return false;
  const std::function<void(MapFlashTable&)> fillMapFlash = [this](MapFlashTable& mapFlash) {
    AlarmTypeTable scratch;
    ReadAlarmTypeInfoFile(mapFlash, scratch);
  };
  static const Json::Value empty(Json::objectValue);
  for (const char* name : kJsonGroups) {
    // One lookup tells whether the group is present and gives it; a group
    // that is not an object reads as an empty one, as JsonGroup gives it.
    const Json::Value* member = root.find(name, name + std::strlen(name));
    if (member == nullptr) continue;
    const Json::Value& group = member->isObject() ? *member : empty;
    if (std::strcmp(name, kVersionGroup) == 0) {
      version = JsonToInt64(group[kDefaultVersionKey]);
    } else if (std::strcmp(name, "AlarmSchedule") == 0) {
      m_getAlarmLinkActionChannel = JsonToInt(group["GetAlarmLinkActionChannel"]) != 0;
      m_alarmAutoDisplayPicture = JsonToInt(group["AlarmAutoDisplayPicture"]) != 0;
    } else {
      BaseConfigManager::ReadJsonGroup(name, group, general);
      VideoConfigManager::ReadJsonGroup(name, group, video);
      FileStorageConfigManager::ReadJsonGroup(name, group, fileStorage);
      AlarmConfigManager::ReadJsonGroup(name, group, alarm, fillMapFlash);
      KeyConfigManager::ReadJsonGroup(name, group, key);
      TvWallConfigManager::ReadJsonGroup(name, group, tvWall);
    }
  }
  return true;
}

bool LocalConfigManager::ParseXmlDoc(pugi::xml_node first, GeneralConfigInfo& general,
                                     VideoConfigInfo& video, FileStorageInfo& fileStorage,
                                     AlarmLinkInfo& alarm, KeyConfigInfo& key,
                                     TvWallConfigInfo& tvWall) {
  if (!first) return false;
  for (pugi::xml_node group = first; group; group = group.next_sibling()) {
    for (pugi::xml_node element : group.children()) {
      if (element.type() != pugi::node_element) continue;
      const char* name = element.name();
      const char* text = element.child_value();
      if (BaseConfigManager::ReadXmlKey(name, text, general)) continue;
      if (VideoConfigManager::ReadXmlKey(name, text, video)) continue;
      if (FileStorageConfigManager::ReadXmlKey(name, text, fileStorage)) continue;
      if (AlarmConfigManager::ReadXmlKey(name, text, alarm)) continue;
      if (KeyConfigManager::ReadXmlKey(name, text, key)) continue;
      if (TvWallConfigManager::ReadXmlKey(name, text, tvWall)) continue;
      if (std::string(name) == "GetAlarmLinkActionChannel") {
        m_getAlarmLinkActionChannel = XmlTextToInt(text) != 0;
      } else if (std::string(name) == "AlarmAutoDisplayPicture") {
        m_alarmAutoDisplayPicture = XmlTextToInt(text) != 0;
      }
    }
  }
  return true;
}

bool LocalConfigManager::IsDirectoryPath(std::string path) {
  return LocalConfigLogical::IsDirectoryPath(std::move(path));
}

}  // namespace LocalConfigLogical
