// Reaching one key of a stored settings document's JSON by its StoredKey
// (see SectionKeyTables.h): the key of a group, or of the group's EnableIvs
// object. For the peers' readers and writers that change single keys of a
// document they otherwise hand on as it is (a workstation's own values, the
// site policy's locked ones). Stateless.
#pragma once

#include "PeersExport.h"

#include <json/json.h>

#include "SectionKeyTables.h"

namespace LocalDBLogical {

// The key's value in `root`; null when it, its group (or EnableIvs object)
// is missing or not an object.
ORQ_PEERS_API const Json::Value* StoredKeyValue(Json::Value& root, const LocalConfigLogical::StoredKey& key);
// Puts the value, only into a group that is there: a group made for one key
// would make the plugin read its other keys as 0. An EnableIvs object is
// made where missing, as the plugin's writer makes it.
void PutStoredKey(Json::Value& root, const LocalConfigLogical::StoredKey& key,
                  const Json::Value& value);
void RemoveStoredKey(Json::Value& root, const LocalConfigLogical::StoredKey& key);

}  // namespace LocalDBLogical
