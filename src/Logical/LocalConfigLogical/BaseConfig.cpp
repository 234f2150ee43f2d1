#include "BaseConfig.h"

namespace LocalConfigLogical {

void BaseConfig::SetTransientFlag(bool value) {
  if (m_manager) m_manager->SetTransientFlag(value);
}

std::int32_t BaseConfig::SetConfig(const GeneralConfigInfo& config) {
  return m_manager ? m_manager->SetConfig(config) : 0;
}

bool BaseConfig::NotifyChanged(bool quiet) { return m_manager ? m_manager->NotifyChanged(quiet) : false; }

std::int32_t BaseConfig::PacketJsonValue(Json::Value& doc, const GeneralConfigInfo& config) {
  return m_manager ? BaseConfigManager::PacketJsonValue(doc, config) : 0;
}

}  // namespace LocalConfigLogical
