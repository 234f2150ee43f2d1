// The general settings section's manager: its current and default
// GeneralConfigInfo, the change flags of kinds 0 to 15 and the observers.
// What its key table drives (the change flags, both writers, both readers)
// is SectionManager's; the section's own is the transient flag and the
// kinds that a quiet announcement withholds.
#pragma once

#include <cstddef>
#include <initializer_list>

#include <local_config/IGeneralConfig.h>

#include "SectionManager.h"

namespace LocalConfigLogical {

class BaseConfigManager final
    : public SectionManager<BaseConfigManager, GeneralConfigInfo, IGeneralConfigObserver, 16> {
 public:
  static const KeyTable<GeneralConfigInfo>& Keys();
  static constexpr std::initializer_list<const char*> kGroups = {
      "BaseSettingInfo", "ShowSetting", "TalkConfInfo", "RealMonitorInfo", "Security",
      "AutoLockApp"};
  // TransientFlag's kind 4, and 5, 8, 10 and 12.
  static constexpr std::initializer_list<std::size_t> kQuietWithholds = {4, 5, 8, 10, 12};

  BaseConfigManager() = default;

  // Sets TransientFlag of the current record without raising a change.
  void SetTransientFlag(bool value);
};

}  // namespace LocalConfigLogical
