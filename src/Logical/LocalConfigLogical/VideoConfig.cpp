/*
 * Forwards the video facade's calls to its manager, if it has one.
 */
#include "VideoConfig.h"

namespace LocalConfigLogical {

std::int32_t VideoConfig::SetConfig(const VideoConfigInfo& config) {
  return m_manager ? m_manager->SetConfig(config) : -1;
}

bool VideoConfig::NotifyChanged(bool quiet) {
  // With `quiet`, raised kinds 35 and 36 are cleared unannounced but still make the result true.
  return m_manager ? m_manager->NotifyChanged(quiet) : false;
}

std::int32_t VideoConfig::PacketJsonValue(Json::Value& doc, const VideoConfigInfo& config) {
  return m_manager ? VideoConfigManager::PacketJsonValue(doc, config) : -1;
}

}  // namespace LocalConfigLogical
