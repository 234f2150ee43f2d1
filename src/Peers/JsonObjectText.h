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

// `value.toStyledString()`, byte for byte: the form in which the plugin and
// the peers store a document. The common values (objects, arrays, integers,
// booleans, null, texts of printable ASCII) are written straight into the
// string, several times faster than through JsonCpp's stream writer; a value
// with any other part (a floating-point number, a text with other characters
// to escape, a comment) is left to JsonCpp whole.
std::string StyledJsonText(const Json::Value& value);

}  // namespace LocalDBLogical
