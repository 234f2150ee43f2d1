// The shortcut key section's facade: IKeyConfig over a KeyConfigManager.
// Without a manager it answers -1 from its int32 operations and false from
// the others.
#pragma once

#include <cstdint>

#include <json/json.h>

#include <local_config/IKeyConfig.h>

#include "ConfigFacade.h"
#include "KeyConfigManager.h"

namespace LocalConfigLogical {

class KeyConfig final
    : public ConfigFacade<IKeyConfig, KeyConfigManager, KeyConfigInfo, IKeyConfigObserver, Key> {
 public:
  using ConfigFacade::ConfigFacade;
  using ConfigFacade::PacketJsonValue;

  std::int32_t SetConfig(const KeyConfigInfo& config) override;

  bool NotifyChanged();
  std::int32_t PacketJsonValue(Json::Value& doc, const KeyConfigInfo& config);
};

}  // namespace LocalConfigLogical
