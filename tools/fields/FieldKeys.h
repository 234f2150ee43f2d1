// The two names of a stored setting: the tool's, "SECTION.FIELD" after the
// record field ("FileStorage.strRecPath"), and the stored key's, "GROUP.KEY"
// of the JSON document ("RecordConfig.RecPath", see StoredKey), under which
// the database keeps its scope and the workstations' values. Derived from
// the tool's field tables (SectionFields) and the plugin's key tables, which
// both name the record's members; nothing here lists a field again.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "FieldTable.h"

struct FieldKey {
  std::string field;      // "FileStorage.strRecPath"
  std::string storedKey;  // "RecordConfig.RecPath"
  FieldType type;
};

class FieldKeys {
 public:
  // Every field that the JSON document holds as one key, in the order of
  // `list` (the alarm tables have none).
  static const std::vector<FieldKey>& All();
  // The other name; empty when there is none.
  static std::string StoredKeyOf(const std::string& field);
  static std::string FieldOf(const std::string& storedKey);
  // The key of that field name or stored key name; null when none.
  static const FieldKey* Find(const std::string& name);
  // A value stored under the key as `get` prints it: a bool true/false
  // (stored as true/false or as a number, non-zero true), an int in decimal,
  // a text as it stands. A value of another JSON type (a document edited by
  // hand) as its JSON text.
  static std::string ValueText(const FieldKey& key, const Json::Value& value);
};
