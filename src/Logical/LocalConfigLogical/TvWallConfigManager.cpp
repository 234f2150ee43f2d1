#include "TvWallConfigManager.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<TvWallConfigInfo>;
using R = TvWallConfigInfo;

const KeyTable<TvWallConfigInfo>& kTable = TvWallKeyTable();

const std::initializer_list<const char*> kGroups = {"TvWall"};

}  // namespace

const KeyTable<TvWallConfigInfo>& TvWallConfigManager::Keys() { return kTable; }

std::int32_t TvWallConfigManager::SetConfig(const TvWallConfigInfo& config) {
  RaiseChangedKinds(kTable, m_current, config, m_changed);
  m_current = config;
  return 0;
}

bool TvWallConfigManager::NotifyChanged(bool /*quiet*/) { return AnnounceChanges(); }

std::int32_t TvWallConfigManager::PacketJsonValue(Json::Value& doc) const {
  return PacketJsonValue(doc, m_current);
}

std::int32_t TvWallConfigManager::PacketJsonValue(Json::Value& doc,
                                                  const TvWallConfigInfo& config) {
  WriteJsonKeys(kTable, kGroups, doc, config);
  return 0;
}

std::int32_t TvWallConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  WriteXmlKeys(kTable, kGroups, parent, m_current);
  return 0;
}

void TvWallConfigManager::ReadJsonGroup(const char* groupName, const Json::Value& group,
                                        TvWallConfigInfo& config) {
  LocalConfigLogical::ReadJsonGroup(kTable, groupName, group, config);
}

bool TvWallConfigManager::ReadXmlKey(const char* name, const char* text,
                                     TvWallConfigInfo& config) {
  return LocalConfigLogical::ReadXmlKey(kTable, name, text, config);
}

}  // namespace LocalConfigLogical
