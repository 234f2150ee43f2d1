// The TV wall section's manager: its current and default TvWallConfigInfo,
// the change flags of kinds 0 to 5 and the observers. Also the readers of the
// section's document keys, which the store calls with the records it fills.
#pragma once

#include <cstdint>

#include <json/json.h>
#include <pugixml.hpp>

#include <local_config/ITvWallConfig.h>

#include "ConfigManager.h"
#include "SectionKeyTables.h"

namespace LocalConfigLogical {

class TvWallConfigManager final
    : public ConfigManager<TvWallConfigInfo, ITvWallConfigObserver, 6> {
 public:
  static const KeyTable<TvWallConfigInfo>& Keys();

  TvWallConfigManager() = default;

  // Kind 0 belongs to no field and is never raised.
  std::int32_t SetConfig(const TvWallConfigInfo& config);
  // Every pending kind is announced; the store's `quiet` does not apply here.
  bool NotifyChanged(bool quiet);

  std::int32_t PacketJsonValue(Json::Value& doc) const;
  static std::int32_t PacketJsonValue(Json::Value& doc, const TvWallConfigInfo& config);
  std::int32_t PacketXmlDoc(pugi::xml_node& parent) const;

  // Readers of a stored document: the keys of JSON group `groupName` (an
  // object), and one legacy XML key element (false when the name is not one
  // of this section's keys).
  static void ReadJsonGroup(const char* groupName, const Json::Value& group,
                            TvWallConfigInfo& config);
  static bool ReadXmlKey(const char* name, const char* text, TvWallConfigInfo& config);
};

}  // namespace LocalConfigLogical
