#include "VideoConfigManager.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<VideoConfigInfo>;
using R = VideoConfigInfo;

const char* const kBase = kVideoBaseGroup;
const char* const kMonitor = kVideoMonitorGroup;
const char* const kPicture = kVideoPictureGroup;
const char* const kPlayback = kVideoPlaybackGroup;

const KeyTable<VideoConfigInfo>& kTable = VideoKeyTable();

const std::initializer_list<const char*> kGroups = {kBase, kMonitor, kPicture, kPlayback};

}  // namespace

const KeyTable<VideoConfigInfo>& VideoConfigManager::Keys() { return kTable; }

std::int32_t VideoConfigManager::SetConfig(const VideoConfigInfo& config) {
  RaiseChangedKinds(kTable, m_current, config, m_changed);
  m_current = config;
  return 0;
}

bool VideoConfigManager::NotifyChanged(bool quiet) {
  Kinds withheld;
  if (quiet) withheld.set(35).set(36);
  return AnnounceChanges(withheld);
}

std::int32_t VideoConfigManager::PacketJsonValue(Json::Value& doc) const {
  return PacketJsonValue(doc, m_current);
}

std::int32_t VideoConfigManager::PacketJsonValue(Json::Value& doc, const VideoConfigInfo& config) {
  WriteJsonKeys(kTable, kGroups, doc, config);
  return 0;
}

std::int32_t VideoConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  WriteXmlKeys(kTable, kGroups, parent, m_current);
  return 0;
}

void VideoConfigManager::ReadJsonGroup(const char* groupName, const Json::Value& group,
                                       VideoConfigInfo& config) {
  LocalConfigLogical::ReadJsonGroup(kTable, groupName, group, config);
}

bool VideoConfigManager::ReadXmlKey(const char* name, const char* text, VideoConfigInfo& config) {
  return LocalConfigLogical::ReadXmlKey(kTable, name, text, config);
}

}  // namespace LocalConfigLogical
