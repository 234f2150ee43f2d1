// The file storage section's manager: its current and default
// FileStorageInfo, the change flags of kinds 0 to 6 and the observers. Also
// the readers of the section's document keys, which the store calls with the
// records it fills.
//
// Before either writer puts a storage directory into a document it makes sure
// the directory is usable: an empty or missing one is replaced, in the record
// being written, by a folder under the host's local data directory. That
// replacement is silent towards observers: it raises no change flag.
#pragma once

#include <cstdint>

#include <json/json.h>
#include <pugixml.hpp>

#include <local_config/IFileStorageConfig.h>

#include "ConfigManager.h"
#include "SectionKeyTables.h"

namespace LocalConfigLogical {

class FileStorageConfigManager final
    : public ConfigManager<FileStorageInfo, IFileStorageConfigObserver, 7> {
 public:
  static const KeyTable<FileStorageInfo>& Keys();

  FileStorageConfigManager() = default;

  std::int32_t SetConfig(const FileStorageInfo& config);
  bool NotifyChanged();

  // Writes the current record; its directories may be replaced by the
  // fallback ones.
  std::int32_t PacketJsonValue(Json::Value& doc);
  // Writes `config`, storing the fallback directories into it, so that the
  // caller sees what was written.
  static std::int32_t PacketJsonValue(Json::Value& doc, FileStorageInfo& config);
  // Writes the current record in the legacy XML form, reusing an existing
  // RecordConfig element of `parent`.
  std::int32_t PacketXmlDoc(pugi::xml_node& parent);

  // Readers of a stored document: the keys of JSON group `groupName` (an
  // object), and one legacy XML key element (false when the name is not one
  // of this section's keys).
  static void ReadJsonGroup(const char* groupName, const Json::Value& group,
                            FileStorageInfo& config);
  static bool ReadXmlKey(const char* name, const char* text, FileStorageInfo& config);
};

}  // namespace LocalConfigLogical
