// The video settings section's facade: IVideoConfig over a
// VideoConfigManager. Without a manager it answers -1 from its int32
// operations and false from the others.
#pragma once

#include <cstdint>

#include <json/json.h>

#include <local_config/IVideoConfig.h>

#include "ConfigFacade.h"
#include "VideoConfigManager.h"

namespace LocalConfigLogical {

class VideoConfig final : public ConfigFacade<IVideoConfig, VideoConfigManager, VideoConfigInfo,
                                              IVideoConfigObserver, Video> {
 public:
  using ConfigFacade::ConfigFacade;
  using ConfigFacade::PacketJsonValue;

  std::int32_t SetConfig(const VideoConfigInfo& config) override;

  bool NotifyChanged(bool quiet);
  std::int32_t PacketJsonValue(Json::Value& doc, const VideoConfigInfo& config);
};

}  // namespace LocalConfigLogical
