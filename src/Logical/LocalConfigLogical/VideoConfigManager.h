// The video settings section's manager: its current and default
// VideoConfigInfo, the change flags of kinds 0 to 40 and the observers.
// What its key table drives (the change flags, both writers, both readers)
// is SectionManager's; the section's own is its groups and the overlay kinds
// that a quiet announcement withholds. Kind 31 belongs to no field and is
// never raised.
#pragma once

#include <cstddef>
#include <initializer_list>

#include <local_config/IVideoConfig.h>

#include "SectionManager.h"

namespace LocalConfigLogical {

class VideoConfigManager final
    : public SectionManager<VideoConfigManager, VideoConfigInfo, IVideoConfigObserver, 41> {
 public:
  static const KeyTable<VideoConfigInfo>& Keys();
  static constexpr std::initializer_list<const char*> kGroups = {
      kVideoBaseGroup, kVideoMonitorGroup, kVideoPictureGroup, kVideoPlaybackGroup};
  // The overlay kinds, AlOverlay and ImageOverlay.
  static constexpr std::initializer_list<std::size_t> kQuietWithholds = {35, 36};

  VideoConfigManager() = default;
};

}  // namespace LocalConfigLogical
