// The general settings section's manager: its current and default
// GeneralConfigInfo, the change flags of kinds 0 to 15 and the observers.
// Also the readers of the section's document keys, which the store calls
// with the records it fills.
#pragma once

#include <cstdint>

#include <json/json.h>
#include <pugixml.hpp>

#include <local_config/IGeneralConfig.h>

#include "ConfigManager.h"
#include "SectionKeyTables.h"

namespace LocalConfigLogical {

class BaseConfigManager final
    : public ConfigManager<GeneralConfigInfo, IGeneralConfigObserver, 16> {
 public:
  static const KeyTable<GeneralConfigInfo>& Keys();

  BaseConfigManager() = default;

  void SetTransientFlag(bool value);
  std::int32_t SetConfig(const GeneralConfigInfo& config);
  // With `quiet`, kinds 4, 5, 8, 10 and 12 are cleared without a notification.
  bool NotifyChanged(bool quiet);

  std::int32_t PacketJsonValue(Json::Value& doc) const;
  static std::int32_t PacketJsonValue(Json::Value& doc, const GeneralConfigInfo& config);
  std::int32_t PacketXmlDoc(pugi::xml_node& parent) const;

  // Readers of a stored document: the keys of JSON group `groupName` (an
  // object), and one legacy XML key element (false when the name is not one
  // of this section's keys).
  static void ReadJsonGroup(const char* groupName, const Json::Value& group,
                            GeneralConfigInfo& config);
  static bool ReadXmlKey(const char* name, const char* text, GeneralConfigInfo& config);
};

}  // namespace LocalConfigLogical
