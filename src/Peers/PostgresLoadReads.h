// What the first query of a user's document reads beside it, in the same
// statement: the site policy in force and the field scopes, which a load
// asks for right after the document (to apply the policy's locks and to
// tell the workstation's fields from the roaming ones). Read together they
// cost one round trip to the server instead of three, and come from one
// snapshot. Each is read only where the role may read it (PostgresAccess);
// the next QueryPolicy and QueryFieldScopes of PostgresConfigTable then
// answer from what was read. Internal to libOrqPostgresPeers.
#pragma once

#include <json/json.h>

#include <map>
#include <string>

#include "JsonObjectText.h"

namespace LocalDBLogical {
namespace PostgresLoadReads {

// The states of PostgresConfigTable's field scope table as it knows it.
constexpr int kScopesUnknown = -1;  // not asked yet
constexpr int kNoScopes = 0;        // no table, or the role may not read it
constexpr int kScopesQueried = 1;   // read by a statement of their own
// Read with the last query of a document: the next QueryFieldScopes
// answers from them, and queries again after that.
constexpr int kScopesReadAhead = 2;

// The scopes as local_config_field_scope holds them.
inline const std::string kWorkstationScope = "workstation";
inline const std::string kRoamingScope = "roaming";

// The columns read beside the document, each empty text where nothing is
// stored: the newest policy's document, then the field scopes as one JSON
// object of name to scope.
inline std::string Columns(bool policy, bool scopes) {
  std::string columns;
  if (policy) {
    columns += ", (SELECT document FROM local_config_policy ORDER BY revision DESC LIMIT 1)";
  }
  if (scopes) columns += ", (SELECT json_object_agg(name, scope) FROM local_config_field_scope)";
  return columns;
}

// The field scopes of the scopes' column (empty: none stored), as
// QueryFieldScopes answers them: true for a field kept per workstation.
// False, with `scopes` untouched, for a text that is no JSON object.
inline bool ReadScopes(const std::string& text, std::map<std::string, bool>& scopes) {
  std::map<std::string, bool> read;
  if (!text.empty()) {
    Json::Value root;
    if (!ReadJsonObject(text, root)) return false;
    for (const std::string& name : root.getMemberNames()) {
      const Json::Value& scope = root[name];
      read[name] = scope.isString() && scope.asString() == kWorkstationScope;
    }
  }
  scopes.swap(read);
  return true;
}

}  // namespace PostgresLoadReads
}  // namespace LocalDBLogical
