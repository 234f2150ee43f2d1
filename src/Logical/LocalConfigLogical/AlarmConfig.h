// The alarm link section's facade: IAlarmConfig over an AlarmConfigManager
// that the store owns. Without a manager it answers -1 from its int32
// operations, false from the observer operations and NotifyChanged, and does
// nothing for CancelPendingConfig.
#pragma once

#include <cstdint>

#include <json/json.h>

#include <local_config/IAlarmConfig.h>

#include "AlarmConfigManager.h"
#include "ConfigFacade.h"

namespace LocalConfigLogical {

class AlarmConfig final : public ConfigFacade<IAlarmConfig, AlarmConfigManager, AlarmLinkInfo,
                                              IAlarmConfigObserver, Alarm> {
 public:
  using ConfigFacade::ConfigFacade;
  using ConfigFacade::PacketJsonValue;

  std::int32_t SetConfig(const AlarmLinkInfo& config, bool apply) override;
  void CancelPendingConfig() override;
  std::int32_t CommitPendingConfig() override;

  bool NotifyChanged();
  // Writes `config` into `doc`; touches no file and no state of the section.
  std::int32_t PacketJsonValue(Json::Value& doc, const AlarmLinkInfo& config);
};

}  // namespace LocalConfigLogical
