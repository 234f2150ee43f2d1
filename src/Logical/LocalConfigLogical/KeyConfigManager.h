// The shortcut key section's manager: its current and default
// KeyConfigInfo, the single change flag (kind 0) and the observers. All it
// does is driven by its key table, through SectionManager; a change of the
// shortcut key is always announced.
#pragma once

#include <cstddef>
#include <initializer_list>

#include <local_config/IKeyConfig.h>

#include "SectionManager.h"

namespace LocalConfigLogical {

class KeyConfigManager final
    : public SectionManager<KeyConfigManager, KeyConfigInfo, IKeyConfigObserver, 1> {
 public:
  static const KeyTable<KeyConfigInfo>& Keys();
  static constexpr std::initializer_list<const char*> kGroups = {"ShortcutKey"};
  static constexpr std::initializer_list<std::size_t> kQuietWithholds = {};

  KeyConfigManager() = default;
};

}  // namespace LocalConfigLogical
