// The general settings section's facade: IGeneralConfig over a
// BaseConfigManager. Unlike the other facades it answers 0, not -1, from its
// int32 operations when it has no manager.
#pragma once

#include <cstdint>

#include <json/json.h>

#include <local_config/IGeneralConfig.h>

#include "BaseConfigManager.h"
#include "ConfigFacade.h"

namespace LocalConfigLogical {

class BaseConfig final : public ConfigFacade<IGeneralConfig, BaseConfigManager, GeneralConfigInfo,
                                             IGeneralConfigObserver, General, 0> {
 public:
  using ConfigFacade::ConfigFacade;
  using ConfigFacade::PacketJsonValue;

  void SetTransientFlag(bool value) override;
  std::int32_t SetConfig(const GeneralConfigInfo& config) override;

  bool NotifyChanged(bool quiet);
  std::int32_t PacketJsonValue(Json::Value& doc, const GeneralConfigInfo& config);
};

}  // namespace LocalConfigLogical
