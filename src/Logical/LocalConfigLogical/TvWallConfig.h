// The TV wall section's facade: ITvWallConfig over a TvWallConfigManager.
// Without a manager it answers -1 from its int32 operations and false from
// the others.
#pragma once

#include <cstdint>

#include <json/json.h>

#include <local_config/ITvWallConfig.h>

#include "ConfigFacade.h"
#include "TvWallConfigManager.h"

namespace LocalConfigLogical {

class TvWallConfig final : public ConfigFacade<ITvWallConfig, TvWallConfigManager,
                                               TvWallConfigInfo, ITvWallConfigObserver, TvWall> {
 public:
  using ConfigFacade::ConfigFacade;
  using ConfigFacade::PacketJsonValue;

  std::int32_t SetConfig(const TvWallConfigInfo& config) override;

  bool NotifyChanged(bool quiet);
  std::int32_t PacketJsonValue(Json::Value& doc, const TvWallConfigInfo& config);
};

}  // namespace LocalConfigLogical
