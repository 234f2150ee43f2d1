/*
 * Turns policy text into a map of locked values and back, and merges those values into settings
 * documents. Every pass walks StoredKeys(), so a lock under an unknown name has no effect. Apply
 * overlays the locks on what is read; KeepOwn undoes that overlay before a write is stored.
 */
#include "SitePolicy.h"

#include "JsonObjectText.h"
#include "SectionKeyTables.h"
#include "StoredKeyValues.h"

namespace LocalDBLogical {

using LocalConfigLogical::StoredKey;
using LocalConfigLogical::StoredKeys;

SitePolicy::Locks SitePolicy::LocksOf(const std::string& text) {
  Locks locks;
  Json::Value root;
  if (text.empty() || !ReadJsonObject(text, root)) return locks;
  for (const StoredKey& key : StoredKeys()) {
    const Json::Value* value = StoredKeyValue(root, key);
    if (value != nullptr && !value->isObject() && !value->isArray()) locks[key.name] = *value;
  }
  return locks;
}

std::string SitePolicy::TextOf(const Locks& locks) {
  // LocksOf reads an empty text back as no locks.
  if (locks.empty()) return std::string();
  Json::Value root(Json::objectValue);
  for (const StoredKey& key : StoredKeys()) {
    const auto locked = locks.find(key.name);
    if (locked == locks.end()) continue;
    if (!root.isMember(key.group)) root[key.group] = Json::Value(Json::objectValue);
    PutStoredKey(root, key, locked->second);
  }
  return root.toStyledString();
}

std::string SitePolicy::Apply(const std::string& document, const Locks& locks) {
  Json::Value root;
  if (locks.empty() || !ReadJsonObject(document, root)) return document;
  const Json::Value before = root;
  for (const StoredKey& key : StoredKeys()) {
    const auto locked = locks.find(key.name);
    if (locked != locks.end()) PutStoredKey(root, key, locked->second);
  }
  // Comparing parsed values lets a document that already agrees keep its exact bytes instead of
  // being restyled.
  return root == before ? document : root.toStyledString();
}

std::string SitePolicy::KeepOwn(const std::string& written, const std::string& own,
                                const Locks& locks, std::vector<std::string>& overridden) {
  overridden.clear();
  Json::Value root;
  if (locks.empty() || !ReadJsonObject(written, root)) return written;
  Json::Value ownRoot;
  const bool hasOwn = ReadJsonObject(own, ownRoot);
  const Json::Value before = root;
  for (const StoredKey& key : StoredKeys()) {
    const auto locked = locks.find(key.name);
    if (locked == locks.end()) continue;
    const Json::Value* value = StoredKeyValue(root, key);
    // Must run before the own value replaces the written one, and before the hasOwn check, so
    // overrides are reported even without an own document.
    if (value != nullptr && *value != locked->second) overridden.push_back(key.name);
    if (!hasOwn) continue;
    // With a lock of true and an own value of false, a written true is stored as false and not
    // reported; a written false is reported.
    if (const Json::Value* kept = StoredKeyValue(ownRoot, key)) {
      PutStoredKey(root, key, *kept);
    } else {
      RemoveStoredKey(root, key);
    }
  }
  return root == before ? written : root.toStyledString();
}

}  // namespace LocalDBLogical
