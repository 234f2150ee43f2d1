// The shortcut key section's manager: its current and default
// KeyConfigInfo, the single change flag (kind 0) and the observers. Also the
// readers of the section's document key, which the store calls with the
// records it fills.
#pragma once

#include <cstdint>

#include <json/json.h>
#include <pugixml.hpp>

#include <local_config/IKeyConfig.h>

#include "ConfigManager.h"
#include "SectionKeyTables.h"

namespace LocalConfigLogical {

class KeyConfigManager final : public ConfigManager<KeyConfigInfo, IKeyConfigObserver, 1> {
 public:
  static const KeyTable<KeyConfigInfo>& Keys();

  KeyConfigManager() = default;

  std::int32_t SetConfig(const KeyConfigInfo& config);
  // A change of the shortcut key is always announced.
  bool NotifyChanged();

  std::int32_t PacketJsonValue(Json::Value& doc) const;
  static std::int32_t PacketJsonValue(Json::Value& doc, const KeyConfigInfo& config);
  std::int32_t PacketXmlDoc(pugi::xml_node& parent) const;

  // Readers of a stored document: the keys of JSON group `groupName` (an
  // object), and one legacy XML key element (false when the name is not one
  // of this section's keys).
  static void ReadJsonGroup(const char* groupName, const Json::Value& group,
                            KeyConfigInfo& config);
  static bool ReadXmlKey(const char* name, const char* text, KeyConfigInfo& config);
};

}  // namespace LocalConfigLogical
