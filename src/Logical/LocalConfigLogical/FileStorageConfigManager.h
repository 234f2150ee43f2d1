// The file storage section's manager: its current and default
// FileStorageInfo, the change flags of kinds 0 to 6 and the observers. The
// change flags and both readers are SectionManager's, driven by the key
// table; the writers are the section's own.
//
// Before either writer puts a storage directory into a document it makes sure
// the directory is usable: an empty or missing one is replaced, in the record
// being written, by a folder under the host's local data directory. That
// replacement is silent towards observers: it raises no change flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <json/json.h>
#include <pugixml.hpp>

#include <local_config/IFileStorageConfig.h>

#include "SectionManager.h"

namespace LocalConfigLogical {

class FileStorageConfigManager final
    : public SectionManager<FileStorageConfigManager, FileStorageInfo,
                            IFileStorageConfigObserver, 7> {
 public:
  static const KeyTable<FileStorageInfo>& Keys();
  static constexpr std::initializer_list<const char*> kGroups = {kFileStorageGroup};
  static constexpr std::initializer_list<std::size_t> kQuietWithholds = {};

  FileStorageConfigManager() = default;

  // Writes the current record; its directories may be replaced by the
  // fallback ones.
  std::int32_t PacketJsonValue(Json::Value& doc);
  // Writes `config`, storing the fallback directories into it, so that the
  // caller sees what was written.
  static std::int32_t PacketJsonValue(Json::Value& doc, FileStorageInfo& config);
  // Writes the current record in the legacy XML form, reusing an existing
  // RecordConfig element of `parent`.
  std::int32_t PacketXmlDoc(pugi::xml_node& parent);
};

}  // namespace LocalConfigLogical
