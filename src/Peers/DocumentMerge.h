// The field-by-field merge of a settings document changed on a workstation
// while the server could not be reached with the one the server holds now,
// both against the document the workstation last saw (the base). A leaf
// (a group's key, see DocumentLeaf) changed on one side only takes that
// side's value; one changed on both sides to different values takes the
// later change, by the time each side made it, and is reported so that the
// other value can be named. The server's document gives the layout
// (the order of groups and keys); documents that are not JSON objects
// cannot be merged leaf by leaf.
#pragma once

#include "PeersExport.h"

#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WorkstationCopy.h"

namespace LocalDBLogical {

struct MergeConflict {
  DocumentLeaf leaf;
  Json::Value here;    // absent: null
  Json::Value server;  // absent: null
  std::string hereAt;
  std::string serverAt;
  bool keptHere = false;
};

struct MergeOutcome {
  // False when one of the documents is not a JSON object.
  bool merged = false;
  std::string text;  // the merged document, written as the plugin writes one
  std::vector<MergeConflict> conflicts;
};

class ORQ_PEERS_API DocumentMerge {
 public:
  // The time a side changed a leaf, ISO 8601 in UTC; empty when unknown.
  using ChangeTime = std::function<std::string(const DocumentLeaf&)>;

  static MergeOutcome Merge(const std::string& base, const std::string& here,
                            const std::string& server, const ChangeTime& hereChanged,
                            const ChangeTime& serverChanged);

  // The leaves of a document that is a JSON object; false otherwise.
  static bool Leaves(const std::string& text, std::map<DocumentLeaf, Json::Value>& leaves);
  // The leaves whose values differ between two documents (present in one
  // only included); every leaf of `after` when `before` cannot be read.
  static std::vector<DocumentLeaf> Changed(const std::string& before, const std::string& after);
  // A leaf's value as messages show it: numbers and booleans as they
  // stand, texts in double quotes, "(none)" for an absent one.
  static std::string ValueText(const Json::Value& value);
};

}  // namespace LocalDBLogical
