#include "KeyConfig.h"

namespace LocalConfigLogical {

std::int32_t KeyConfig::SetConfig(const KeyConfigInfo& config) {
  return m_manager ? m_manager->SetConfig(config) : -1;
}

bool KeyConfig::NotifyChanged() { return m_manager ? m_manager->NotifyChanged() : false; }

std::int32_t KeyConfig::PacketJsonValue(Json::Value& doc, const KeyConfigInfo& config) {
  return m_manager ? KeyConfigManager::PacketJsonValue(doc, config) : -1;
}

}  // namespace LocalConfigLogical
