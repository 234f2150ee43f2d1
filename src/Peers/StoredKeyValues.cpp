#include "StoredKeyValues.h"

namespace LocalDBLogical {

namespace {

using LocalConfigLogical::StoredKey;

// The object that holds `key` in `root`; null when its group (or EnableIvs
// object) is missing or not an object, unless `create` asks for the
// EnableIvs object.
Json::Value* Holder(Json::Value& root, const StoredKey& key, bool create) {
  if (!root.isMember(key.group) || !root[key.group].isObject()) return nullptr;
  Json::Value* group = &root[key.group];
  if (!key.inEnableIvs) return group;
  static const char kEnableIvs[] = "EnableIvs";
  if (!group->isMember(kEnableIvs)) {
    if (!create) return nullptr;
    (*group)[kEnableIvs] = Json::Value(Json::objectValue);
  }
  Json::Value* ivs = &(*group)[kEnableIvs];
  return ivs->isObject() ? ivs : nullptr;
}

}  // namespace

const Json::Value* StoredKeyValue(Json::Value& root, const StoredKey& key) {
  Json::Value* holder = Holder(root, key, false);
  return holder ? holder->find(key.key.data(), key.key.data() + key.key.size()) : nullptr;
}

void PutStoredKey(Json::Value& root, const StoredKey& key, const Json::Value& value) {
  if (Json::Value* holder = Holder(root, key, true)) (*holder)[key.key] = value;
}

void RemoveStoredKey(Json::Value& root, const StoredKey& key) {
  if (Json::Value* holder = Holder(root, key, false)) holder->removeMember(key.key);
}

}  // namespace LocalDBLogical
