#include "BaseConfigManager.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<GeneralConfigInfo>;
using R = GeneralConfigInfo;

const KeyTable<GeneralConfigInfo>& kTable = GeneralKeyTable();

const std::initializer_list<const char*> kGroups = {
    "BaseSettingInfo", "ShowSetting", "TalkConfInfo", "RealMonitorInfo", "Security", "AutoLockApp"};

}  // namespace

const KeyTable<GeneralConfigInfo>& BaseConfigManager::Keys() { return kTable; }

void BaseConfigManager::SetTransientFlag(bool value) { m_current.TransientFlag = value; }

std::int32_t BaseConfigManager::SetConfig(const GeneralConfigInfo& config) {
  RaiseChangedKinds(kTable, m_current, config, m_changed);
  m_current = config;
  return 0;
}

bool BaseConfigManager::NotifyChanged(bool quiet) {
  Kinds withheld;
  if (quiet) withheld.set(4).set(5).set(8).set(10).set(12);
  return AnnounceChanges(withheld);
}

std::int32_t BaseConfigManager::PacketJsonValue(Json::Value& doc) const {
  return PacketJsonValue(doc, m_current);
}

std::int32_t BaseConfigManager::PacketJsonValue(Json::Value& doc, const GeneralConfigInfo& config) {
  WriteJsonKeys(kTable, kGroups, doc, config);
  return 0;
}

std::int32_t BaseConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  WriteXmlKeys(kTable, kGroups, parent, m_current);
  return 0;
}

void BaseConfigManager::ReadJsonGroup(const char* groupName, const Json::Value& group,
                                      GeneralConfigInfo& config) {
  LocalConfigLogical::ReadJsonGroup(kTable, groupName, group, config);
}

bool BaseConfigManager::ReadXmlKey(const char* name, const char* text, GeneralConfigInfo& config) {
  return LocalConfigLogical::ReadXmlKey(kTable, name, text, config);
}

}  // namespace LocalConfigLogical
