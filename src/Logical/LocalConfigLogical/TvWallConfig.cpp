/*
 * Forwards the TV wall facade's calls to its manager, if it has one.
 */
#include "TvWallConfig.h"

namespace LocalConfigLogical {

std::int32_t TvWallConfig::SetConfig(const TvWallConfigInfo& config) {
  return m_manager ? m_manager->SetConfig(config) : -1;
}

bool TvWallConfig::NotifyChanged(bool quiet) {
  return m_manager ? m_manager->NotifyChanged(quiet) : false;
}

std::int32_t TvWallConfig::PacketJsonValue(Json::Value& doc, const TvWallConfigInfo& config) {
  // Static writer: it stores `config`, not the manager's current record; the manager is only
  // tested for presence.
  return m_manager ? TvWallConfigManager::PacketJsonValue(doc, config) : -1;
}

}  // namespace LocalConfigLogical
