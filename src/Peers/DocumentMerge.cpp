/*
 * Splits JSON settings documents into leaves, each a (group, key) pair with its value, and
 * compares documents leaf by leaf. Merge parses its three texts, collects their leaves and walks
 * the union of them, writing this side's changes into a copy of the server's document. Changed
 * uses the same leaf maps to list differences. An absent leaf is a null pointer throughout, which
 * keeps it apart from a stored JSON null.
 */
#include "DocumentMerge.h"

#include "JsonObjectText.h"

#include <memory>
#include <set>

namespace LocalDBLogical {

namespace {

// A scalar, an array or an empty object becomes one leaf with an empty key: {"A":{"x":1},"B":5}
// gives (A, x) = 1 and (B, "") = 5. Without the case for empty objects, an empty group would leave
// no trace in the map.
void Collect(const Json::Value& root, std::map<DocumentLeaf, Json::Value>& leaves) {
  for (const std::string& group : root.getMemberNames()) {
    const Json::Value& value = root[group];
    if (value.isObject() && !value.empty()) {
      for (const std::string& key : value.getMemberNames()) leaves[{group, key}] = value[key];
    } else {
      leaves[{group, std::string()}] = value;
    }
  }
}

const Json::Value* Find(const std::map<DocumentLeaf, Json::Value>& leaves,
                        const DocumentLeaf& leaf) {
  const auto found = leaves.find(leaf);
  return found == leaves.end() ? nullptr : &found->second;
}

bool Same(const Json::Value* a, const Json::Value* b) {
  // Two absent leaves are equal; an absent one differs from any present value, JSON null included.
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// Puts `value` (null pointer: nothing) at the leaf of `root`.
void Place(Json::Value& root, const DocumentLeaf& leaf, const Json::Value* value) {
  if (leaf.second.empty()) {
    if (value) {
      root[leaf.first] = *value;
    } else {
      root.removeMember(leaf.first);
    }
    return;
  }
  if (value == nullptr) {
    // The isMember test comes first because operator[] on a missing name would add it as a null
    // member.
    if (root.isMember(leaf.first) && root[leaf.first].isObject()) {
      root[leaf.first].removeMember(leaf.second);
    }
    return;
  }
  // A group that is missing or holds a plain value has to become an object before a key can be set
  // in it.
  if (!root[leaf.first].isObject()) root[leaf.first] = Json::Value(Json::objectValue);
  root[leaf.first][leaf.second] = *value;
}

}  // namespace

bool DocumentMerge::Leaves(const std::string& text, std::map<DocumentLeaf, Json::Value>& leaves) {
  leaves.clear();
  Json::Value root;
  if (!ReadJsonObject(text, root)) return false;
  Collect(root, leaves);
  return true;
}

std::vector<DocumentLeaf> DocumentMerge::Changed(const std::string& before,
                                                 const std::string& after) {
  std::map<DocumentLeaf, Json::Value> old;
  std::map<DocumentLeaf, Json::Value> now;
  // The results can be ignored: Leaves empties its map before reading, so an unreadable text
  // counts as a document without leaves.
  Leaves(before, old);
  Leaves(after, now);
  std::set<DocumentLeaf> all;
  for (const auto& leaf : old) all.insert(leaf.first);
  for (const auto& leaf : now) all.insert(leaf.first);
  std::vector<DocumentLeaf> changed;
  for (const DocumentLeaf& leaf : all) {
    if (!Same(Find(old, leaf), Find(now, leaf))) changed.push_back(leaf);
  }
  return changed;
}

MergeOutcome DocumentMerge::Merge(const std::string& base, const std::string& here,
                                  const std::string& server, const ChangeTime& hereChanged,
                                  const ChangeTime& serverChanged) {
  MergeOutcome outcome;
  Json::Value baseRoot;
  Json::Value hereRoot;
  Json::Value serverRoot;
  if (!ReadJsonObject(base, baseRoot) || !ReadJsonObject(here, hereRoot) ||
      !ReadJsonObject(server, serverRoot)) {
    return outcome;
  }
  std::map<DocumentLeaf, Json::Value> baseLeaves;
  std::map<DocumentLeaf, Json::Value> hereLeaves;
  std::map<DocumentLeaf, Json::Value> serverLeaves;
  Collect(baseRoot, baseLeaves);
  Collect(hereRoot, hereLeaves);
  Collect(serverRoot, serverLeaves);
  std::set<DocumentLeaf> all;
  for (const auto* leaves : {&baseLeaves, &hereLeaves, &serverLeaves}) {
    for (const auto& leaf : *leaves) all.insert(leaf.first);
  }
  Json::Value result = serverRoot;
  // The set's order puts a group's empty key before its named keys. When {"A":{}} became
  // {"A":{"x":1}} here only, (A, "") is removed first and (A, x) then builds the group anew.
  for (const DocumentLeaf& leaf : all) {
    const Json::Value* b = Find(baseLeaves, leaf);
    const Json::Value* h = Find(hereLeaves, leaf);
    const Json::Value* s = Find(serverLeaves, leaf);
    // With base 4, here 4 and server 16, the 16 already in the result stays; equal changes on both
    // sides need nothing either.
    if (Same(h, b) || Same(h, s)) continue;  // the server's value stands
    // Changed here only: base 4, here 9 and server 4 gives 9. A null h removes the leaf. With
    // server 16 instead, both sides differ from the base and it is a conflict.
    if (Same(s, b)) {
      Place(result, leaf, h);
      continue;
    }
    MergeConflict conflict;
    conflict.leaf = leaf;
    if (h) conflict.here = *h;
    if (s) conflict.server = *s;
    // An unknown time is an empty text, which sorts before every other, so a side with a known
    // time wins over one without.
    conflict.hereAt = hereChanged ? hereChanged(leaf) : std::string();
    conflict.serverAt = serverChanged ? serverChanged(leaf) : std::string();
    // ISO 8601 times in UTC sort as texts; on a tie the stored value stays.
    conflict.keptHere = conflict.hereAt > conflict.serverAt;
    if (conflict.keptHere) Place(result, leaf, h);
    outcome.conflicts.push_back(conflict);
  }
  outcome.merged = true;
  outcome.text = result.toStyledString();
  return outcome;
}

std::string DocumentMerge::ValueText(const Json::Value& value) {
  if (value.isNull()) return "(none)";
  if (value.isString()) {
    Json::StreamWriterBuilder writer;
    writer["emitUTF8"] = true;
    return Json::writeString(writer, value);
  }
  Json::StreamWriterBuilder writer;
  // An empty indentation keeps arrays and objects on one line.
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

}  // namespace LocalDBLogical
