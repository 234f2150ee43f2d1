#include "FieldKeys.h"

#include "SectionCatalog.h"

const std::vector<FieldKey>& FieldKeys::All() {
  static const std::vector<FieldKey> all = [] {
    std::vector<FieldKey> keys;
    for (const SectionAccess* section : SectionCatalog::All()) {
      for (const std::string& field : section->FieldNames()) {
        const std::string stored = section->StoredKeyOf(field);
        if (!stored.empty()) keys.push_back({std::string(section->Name()) + "." + field, stored});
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
