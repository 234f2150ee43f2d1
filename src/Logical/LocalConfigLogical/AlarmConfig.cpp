/*
 * Passes the alarm link section's calls on to its manager, adding no state or logic beyond the
 * answers given without one.
 */
#include "AlarmConfig.h"

namespace LocalConfigLogical {

std::int32_t AlarmConfig::SetConfig(const AlarmLinkInfo& config, bool apply) {
  return m_manager ? m_manager->SetConfig(config, apply) : -1;
}

void AlarmConfig::CancelPendingConfig() {
  if (m_manager) m_manager->CancelPendingConfig();
}

std::int32_t AlarmConfig::CommitPendingConfig() {
  return m_manager ? m_manager->CommitPendingConfig() : -1;
}

bool AlarmConfig::NotifyChanged() { return m_manager ? m_manager->NotifyChanged() : false; }

// The manager's writer is static, so the pointer merely decides whether the call is answered; the
// section's own record is not read.
std::int32_t AlarmConfig::PacketJsonValue(Json::Value& doc, const AlarmLinkInfo& config) {
  return m_manager ? AlarmConfigManager::PacketJsonValue(doc, config) : -1;
}

}  // namespace LocalConfigLogical
