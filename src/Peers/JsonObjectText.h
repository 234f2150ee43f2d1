// How the peers read a stored settings document, or a copy of one, when they
// work on its JSON rather than hand it on: any text is taken without fault,
// one nested past the parser's limit (which throws rather than fails)
// included, and only a JSON object counts.
#pragma once

#include "PeersExport.h"

#include <json/json.h>

#include <string>

namespace LocalDBLogical {

// True with `root` the object that `text` holds; false for any other text.
ORQ_PEERS_API bool ReadJsonObject(const std::string& text, Json::Value& root);

}  // namespace LocalDBLogical
