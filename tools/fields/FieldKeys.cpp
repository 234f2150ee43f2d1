/*
 * Builds one list of field names, stored keys and types from the section catalog, and answers
 * lookups in either direction by scanning it from the front. The list is made on the first call of
 * All and not changed afterwards, so the pointers that Find returns stay valid until the program
 * exits.
 */
#include "FieldKeys.h"

#include "SectionCatalog.h"

const std::vector<FieldKey>& FieldKeys::All() {
  static const std::vector<FieldKey> all = [] {
    std::vector<FieldKey> keys;
    for (const SectionAccess* section : SectionCatalog::All()) {
      for (const std::string& field : section->FieldNames()) {
        const std::string stored = section->StoredKeyOf(field);
        // An empty key would otherwise match a lookup for an empty name.
        if (!stored.empty()) {
          keys.push_back({std::string(section->Name()) + "." + field, stored, section->TypeOf(field)});
        }
      }
    }
    return keys;
  }();
  return all;
}

std::string FieldKeys::StoredKeyOf(const std::string& field) {
  for (const FieldKey& key : All()) {
    if (key.field == field) return key.storedKey;
  }
  return std::string();
}

std::string FieldKeys::FieldOf(const std::string& storedKey) {
  for (const FieldKey& key : All()) {
    if (key.storedKey == storedKey) return key.field;
  }
  return std::string();
}

const FieldKey* FieldKeys::Find(const std::string& name) {
  for (const FieldKey& key : All()) {
    if (key.field == name || key.storedKey == name) return &key;
  }
  return nullptr;
}

std::string FieldKeys::ValueText(const FieldKey& key, const Json::Value& value) {
  switch (key.type) {
    case FieldType::Bool:
      if (value.isBool()) return BoolText(value.asBool());
      // A number counts as a bool here: 0 gives "false", 2 gives "true".
      if (value.isIntegral()) return BoolText(value.asInt64() != 0);
      break;
    case FieldType::Int:
      if (value.isIntegral() && !value.isBool()) return std::to_string(value.asInt64());
      break;
    case FieldType::Text:
      if (value.isString()) return value.asString();
      break;
    case FieldType::Table:
      break;
  }
  // Reached when the value does not fit the key's type: a string 5 under an int key prints with
  // its quotes, which tells it from the number.
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  return Json::writeString(compact, value);
}
