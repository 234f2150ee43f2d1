// The video settings section's manager: its current and default
// VideoConfigInfo, the change flags of kinds 0 to 40 and the observers.
// Also the readers of the section's document keys, which the store calls
// with the records it fills.
#pragma once

#include <cstdint>

#include <json/json.h>
#include <pugixml.hpp>

#include <local_config/IVideoConfig.h>

#include "ConfigManager.h"
#include "SectionKeyTables.h"

namespace LocalConfigLogical {

class VideoConfigManager final : public ConfigManager<VideoConfigInfo, IVideoConfigObserver, 41> {
 public:
  static const KeyTable<VideoConfigInfo>& Keys();

  VideoConfigManager() = default;

  // Kind 31 belongs to no field and is never raised.
  std::int32_t SetConfig(const VideoConfigInfo& config);
  // With `quiet`, the overlay kinds 35 and 36 are cleared without a notification.
  bool NotifyChanged(bool quiet);

  std::int32_t PacketJsonValue(Json::Value& doc) const;
  static std::int32_t PacketJsonValue(Json::Value& doc, const VideoConfigInfo& config);
  std::int32_t PacketXmlDoc(pugi::xml_node& parent) const;

  // Readers of a stored document: the keys of JSON group `groupName` (an
  // object), and one legacy XML key element (false when the name is not one
  // of this section's keys).
  static void ReadJsonGroup(const char* groupName, const Json::Value& group,
                            VideoConfigInfo& config);
  static bool ReadXmlKey(const char* name, const char* text, VideoConfigInfo& config);
};

}  // namespace LocalConfigLogical
