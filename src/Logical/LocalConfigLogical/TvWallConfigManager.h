// The TV wall section's manager: its current and default TvWallConfigInfo,
// the change flags of kinds 0 to 5 and the observers. All it does is driven
// by its key table, through SectionManager. Kind 0 belongs to no field and
// is never raised; every pending kind is announced, the store's `quiet`
// does not apply here.
#pragma once

#include <cstddef>
#include <initializer_list>

#include <local_config/ITvWallConfig.h>

#include "SectionManager.h"

namespace LocalConfigLogical {

class TvWallConfigManager final
    : public SectionManager<TvWallConfigManager, TvWallConfigInfo, ITvWallConfigObserver, 6> {
 public:
  static const KeyTable<TvWallConfigInfo>& Keys();
  static constexpr std::initializer_list<const char*> kGroups = {"TvWall"};
  static constexpr std::initializer_list<std::size_t> kQuietWithholds = {};

  TvWallConfigManager() = default;
};

}  // namespace LocalConfigLogical
