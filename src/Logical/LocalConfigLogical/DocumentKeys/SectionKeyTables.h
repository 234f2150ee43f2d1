// The key tables of the six sections: for each record field, the document
// key and JSON group it is stored under, its change kind and how it travels
// (see SectionKeys.h). This is the one description of where a field lives in
// a stored document; the plugin's managers read and write by it, and the
// database peers and the tool use it to find a field's group and key.
#pragma once

#include <local_config/IAlarmConfig.h>
#include <local_config/IFileStorageConfig.h>
#include <local_config/IGeneralConfig.h>
#include <local_config/IKeyConfig.h>
#include <local_config/ITvWallConfig.h>
#include <local_config/IVideoConfig.h>

#include <string>
#include <vector>

#include "SectionKeys.h"

namespace LocalConfigLogical {

// The JSON groups that more than one place names.
extern const char kVideoBaseGroup[];      // "BaseSettingInfo"
extern const char kVideoMonitorGroup[];   // "RealMonitorInfo"
extern const char kVideoPictureGroup[];   // "PicAccessInfo"
extern const char kVideoPlaybackGroup[];  // "PlayBackInfo"
extern const char kFileStorageGroup[];    // "RecordConfig"
extern const char kAlarmGroup[];          // "AlarmLink"
// The document's version, which no section holds: the group, and its key
// of the default configuration's version that the document was made from.
extern const char kVersionGroup[];       // "VersionInfo"
extern const char kDefaultVersionKey[];  // "DefaultVersion"

const KeyTable<GeneralConfigInfo>& GeneralKeyTable();
const KeyTable<VideoConfigInfo>& VideoKeyTable();
const KeyTable<FileStorageInfo>& FileStorageKeyTable();
const KeyTable<AlarmLinkInfo>& AlarmKeyTable();
const KeyTable<KeyConfigInfo>& KeyKeyTable();
const KeyTable<TvWallConfigInfo>& TvWallKeyTable();

// A key of the JSON document as stored, for readers that work on the
// document rather than on the records (the database peers, the tool).
struct StoredKey {
  // "GROUP.KEY", or "GROUP.EnableIvs.KEY" for a key inside the group's
  // EnableIvs object: the name under which the database keeps settings of
  // the key.
  std::string name;
  std::string group;
  std::string key;
  bool inEnableIvs = false;
  // A text that names a folder of one machine (a storage path), not a
  // preference of the operator: by default kept per workstation.
  bool machineBound = false;
  // A text field (the others are numbers or bools).
  bool text = false;
  // Read from the legacy XML form too, where keys go by their name alone.
  bool inLegacyForm = false;
};

// The stored key name of a row (see StoredKey::name).
template <class Record>
std::string StoredKeyName(const KeyField<Record>& row) {
  return std::string(row.group) + (row.Has(kJsonInEnableIvs) ? ".EnableIvs." : ".") + row.key;
}

// Every key the JSON writer writes, in the order of the sections and their
// tables.
const std::vector<StoredKey>& StoredKeys();
// The key of that name; null when no section writes it.
const StoredKey* FindStoredKey(const std::string& name);

}  // namespace LocalConfigLogical
