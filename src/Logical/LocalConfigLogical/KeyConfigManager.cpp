#include "KeyConfigManager.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<KeyConfigInfo>;

const KeyTable<KeyConfigInfo>& kTable = KeyKeyTable();

const std::initializer_list<const char*> kGroups = {"ShortcutKey"};

}  // namespace

const KeyTable<KeyConfigInfo>& KeyConfigManager::Keys() { return kTable; }

std::int32_t KeyConfigManager::SetConfig(const KeyConfigInfo& config) {
  RaiseChangedKinds(kTable, m_current, config, m_changed);
  m_current = config;
  return 0;
}

bool KeyConfigManager::NotifyChanged() { return AnnounceChanges(); }

std::int32_t KeyConfigManager::PacketJsonValue(Json::Value& doc) const {
  return PacketJsonValue(doc, m_current);
}

std::int32_t KeyConfigManager::PacketJsonValue(Json::Value& doc, const KeyConfigInfo& config) {
  WriteJsonKeys(kTable, kGroups, doc, config);
  return 0;
}

std::int32_t KeyConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  WriteXmlKeys(kTable, kGroups, parent, m_current);
  return 0;
}

void KeyConfigManager::ReadJsonGroup(const char* groupName, const Json::Value& group,
                                     KeyConfigInfo& config) {
  LocalConfigLogical::ReadJsonGroup(kTable, groupName, group, config);
}

bool KeyConfigManager::ReadXmlKey(const char* name, const char* text, KeyConfigInfo& config) {
  return LocalConfigLogical::ReadXmlKey(kTable, name, text, config);
}

}  // namespace LocalConfigLogical
