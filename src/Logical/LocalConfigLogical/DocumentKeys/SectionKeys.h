// The key table of a section: one row per record field with its document key,
// group, change kind, conversions and the name users know it by. The rows
// drive the change flags, the JSON and legacy XML readers and both writers,
// and the command-line tool's fields, so that a field is described once.
// Rows stand in the order in which the XML writer appends the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include <json/json.h>
#include <pugixml.hpp>

#include "DocumentValues.h"

namespace LocalConfigLogical {

// How a field travels; rows without traits are read and written by both
// document forms, and a present group without the key reads as 0.
enum KeyTraits : unsigned {
  kJsonIfPresent = 1u << 0,     // the JSON reader keeps the field when the key is absent
  kJsonInEnableIvs = 1u << 1,   // lives in the group's object EnableIvs (read only if present;
                                // the JSON writer creates the object when it is missing)
  kNoJsonRead = 1u << 2,
  kNoJsonWrite = 1u << 3,
  kNoXmlRead = 1u << 4,
  kNoXmlWrite = 1u << 5,
  kJsonBool = 1u << 6,          // written as a JSON boolean, not as 1 or 0
  kWriteZeroOrOne = 1u << 7,    // an integer written to JSON as 1 when non-zero, else 0
  kDirectoryPath = 1u << 8,     // a text that the readers keep only if IsDirectoryPath accepts it
  kNotStored = kNoJsonRead | kNoJsonWrite | kNoXmlRead | kNoXmlWrite,
  kReadOnly = kNoJsonWrite | kNoXmlWrite,
  kJsonOnly = kNoXmlRead | kNoXmlWrite,
};

// What a reader does with an integer it read.
enum class IntConversion {
  AsRead,
  ZeroOneTwo,    // 1 and 2 stay, every other value gives 0
  NonZeroToOne,  // every non-zero value gives 1
};

constexpr int kNoChangeKind = -1;

template <class Record>
struct KeyField {
  enum class Type { Bool, Int, Text };

  constexpr KeyField(const char* key_, const char* group_, bool Record::*member, int kind_,
                     unsigned traits_ = 0, std::int32_t Record::*firstRead_ = nullptr)
      : key(key_), group(group_), type(Type::Bool), boolMember(member), kind(kind_),
        traits(traits_), firstRead(firstRead_) {}
  constexpr KeyField(const char* key_, const char* group_, std::int32_t Record::*member,
                     int kind_, unsigned traits_ = 0,
                     IntConversion conversion_ = IntConversion::AsRead)
      : key(key_), group(group_), type(Type::Int), intMember(member), kind(kind_),
        traits(traits_), conversion(conversion_) {}
  constexpr KeyField(const char* key_, const char* group_, std::string Record::*member,
                     int kind_, unsigned traits_ = 0)
      : key(key_), group(group_), type(Type::Text), textMember(member), kind(kind_),
        traits(traits_) {}

  // The same row under another name for its users (see `name`).
  constexpr KeyField Named(const char* name_) const {
    KeyField row = *this;
    row.name = name_;
    return row;
  }

  bool Has(unsigned trait) const { return (traits & trait) != 0; }

  bool Differs(const Record& a, const Record& b) const {
    switch (type) {
      case Type::Bool: return a.*boolMember != b.*boolMember;
      case Type::Int: return a.*intMember != b.*intMember;
      case Type::Text: return a.*textMember != b.*textMember;
    }
    return false;
  }

  // Stores a number read from either document form.
  void StoreNumber(Record& record, std::int32_t value) const {
    if (type == Type::Bool) {
      record.*boolMember = value != 0;
      if (firstRead != nullptr && record.*firstRead == -1) record.*firstRead = value != 0;
      return;
    }
    switch (conversion) {
      case IntConversion::AsRead: break;
      case IntConversion::ZeroOneTwo: value = value == 1 || value == 2 ? value : 0; break;
      case IntConversion::NonZeroToOne: value = value != 0; break;
    }
    record.*intMember = value;
  }

  void StoreText(Record& record, std::string text) const {
    if (Has(kDirectoryPath) && !IsDirectoryPath(text)) text.clear();
    record.*textMember = std::move(text);
  }

  const char* key;
  const char* group;  // the JSON group, and the XML group element the writer uses
  // The field's name where people meet it ("FileStorage.strRecPath" in the
  // tool): the record member's name, which is the key unless Named says
  // otherwise.
  const char* name = key;
  Type type;
  bool Record::*boolMember = nullptr;
  std::int32_t Record::*intMember = nullptr;
  std::string Record::*textMember = nullptr;
  int kind;  // the change kind raised when the field differs; kNoChangeKind for none
  unsigned traits;
  IntConversion conversion = IntConversion::AsRead;
  // For a bool: an int32 field that takes the first value read (0 or 1) while it is -1.
  std::int32_t Record::*firstRead = nullptr;
};

// A view of a section's rows.
template <class Record>
struct KeyTable {
  const KeyField<Record>* rows;
  std::size_t count;
  const KeyField<Record>* begin() const { return rows; }
  const KeyField<Record>* end() const { return rows + count; }
};

template <class Record, std::size_t N>
constexpr KeyTable<Record> MakeKeyTable(const KeyField<Record> (&rows)[N]) {
  return KeyTable<Record>{rows, N};
}

// Raises the flag of every kind in which `next` differs from `current`. A
// raised flag stays raised until the changes are announced.
template <class Record, class Flags>
void RaiseChangedKinds(const KeyTable<Record>& table, const Record& current, const Record& next,
                       Flags& flags) {
  for (const KeyField<Record>& row : table) {
    if (row.kind != kNoChangeKind && row.Differs(current, next)) flags[row.kind] = true;
  }
}

// Reads the keys of group `groupName` from `group` (an object) into `record`.
template <class Record>
void ReadJsonGroup(const KeyTable<Record>& table, const char* groupName, const Json::Value& group,
                   Record& record) {
  // Rows of one group mostly share one group text, so the comparison is
  // made once per run of rows rather than once per row.
  const char* lastGroup = nullptr;
  bool inGroup = false;
  for (const KeyField<Record>& row : table) {
    if (row.group != lastGroup) {
      lastGroup = row.group;
      inGroup = row.group[0] == groupName[0] && std::strcmp(row.group, groupName) == 0;
    }
    if (!inGroup || row.Has(kNoJsonRead)) continue;
    const Json::Value* holder = &group;
    if (row.Has(kJsonInEnableIvs)) {
      static const char kEnableIvs[] = "EnableIvs";
      holder = group.find(kEnableIvs, kEnableIvs + sizeof kEnableIvs - 1);
      if (holder == nullptr || !holder->isObject()) continue;
    }
    const Json::Value* value = holder->find(row.key, row.key + std::strlen(row.key));
    const bool isText = row.type == KeyField<Record>::Type::Text;
    // A value that the conversion refuses reads as if the key were absent,
    // which for these keys means the field is kept.
    if ((row.Has(kJsonIfPresent) || row.Has(kJsonInEnableIvs)) &&
        (value == nullptr || !(isText ? JsonStringAccepted(*value) : JsonIntAccepted(*value)))) {
      continue;
    }
    static const Json::Value absent;
    const Json::Value& read = value != nullptr ? *value : absent;
    if (isText) {
      row.StoreText(record, JsonToString(read));
    } else {
      row.StoreNumber(record, JsonToInt(read));
    }
  }
}

// Applies a legacy XML key element; false when no row of the table has `name`.
template <class Record>
bool ReadXmlKey(const KeyTable<Record>& table, const char* name, const char* text,
                Record& record) {
  bool matched = false;
  for (const KeyField<Record>& row : table) {
    if (row.Has(kNoXmlRead) || std::strcmp(row.key, name) != 0) continue;
    if (row.type == KeyField<Record>::Type::Text) {
      row.StoreText(record, text);
    } else {
      row.StoreNumber(record, XmlTextToInt(text));
    }
    matched = true;
  }
  return matched;
}

// Writes one row of `record` into `group`, the row's group of the document.
template <class Record>
void WriteJsonKeyInGroup(const KeyField<Record>& row, Json::Value& group, const Record& record) {
  Json::Value& holder = row.Has(kJsonInEnableIvs) ? group["EnableIvs"] : group;
  Json::Value& target = holder[row.key];
  switch (row.type) {
    case KeyField<Record>::Type::Bool:
      target = row.Has(kJsonBool) ? Json::Value(record.*row.boolMember)
                                  : Json::Value(record.*row.boolMember ? 1 : 0);
      break;
    case KeyField<Record>::Type::Int:
      target = row.Has(kWriteZeroOrOne) ? Json::Value(record.*row.intMember != 0 ? 1 : 0)
                                        : Json::Value(record.*row.intMember);
      break;
    case KeyField<Record>::Type::Text:
      target = Json::Value(record.*row.textMember);
      break;
  }
}

// Writes one row of `record` into `doc`; its group is created when missing.
template <class Record>
void WriteJsonKey(const KeyField<Record>& row, Json::Value& doc, const Record& record) {
  WriteJsonKeyInGroup(row, doc[row.group], record);
}

// Makes sure `doc` holds each of `groups` as an object, keeping what is there.
inline void EnsureJsonGroups(Json::Value& doc, std::initializer_list<const char*> groups) {
  for (const char* name : groups) {
    if (!doc.isMember(name)) doc[name] = Json::Value(Json::objectValue);
  }
}

// Writes every JSON row of `record` into `doc`, after creating `groups`.
template <class Record>
void WriteJsonKeys(const KeyTable<Record>& table, std::initializer_list<const char*> groups,
                   Json::Value& doc, const Record& record) {
  EnsureJsonGroups(doc, groups);
  // Rows of one group mostly share one group text, so the group is looked up
  // once per run of rows rather than once per row.
  const char* lastGroup = nullptr;
  Json::Value* group = nullptr;
  for (const KeyField<Record>& row : table) {
    if (row.Has(kNoJsonWrite)) continue;
    if (row.group != lastGroup) {
      lastGroup = row.group;
      group = &doc[row.group];
    }
    WriteJsonKeyInGroup(row, *group, record);
  }
}

// Appends one row of `record` under `group` in the legacy XML form.
template <class Record>
void WriteXmlKey(const KeyField<Record>& row, pugi::xml_node group, const Record& record) {
  switch (row.type) {
    case KeyField<Record>::Type::Bool:
      AppendIntElement(group, row.key, record.*row.boolMember ? 1 : 0);
      break;
    case KeyField<Record>::Type::Int:
      AppendIntElement(group, row.key, record.*row.intMember);
      break;
    case KeyField<Record>::Type::Text:
      AppendTextElement(group, row.key, (record.*row.textMember).c_str());
      break;
  }
}

// Takes or appends the group elements in the order of `groups`, then appends
// every XML row of `record` to its group in table order.
template <class Record>
void WriteXmlKeys(const KeyTable<Record>& table, std::initializer_list<const char*> groups,
                  pugi::xml_node parent, const Record& record) {
  for (const char* name : groups) ChildElement(parent, name);
  for (const KeyField<Record>& row : table) {
    if (!row.Has(kNoXmlWrite)) WriteXmlKey(row, parent.child(row.group), record);
  }
}

}  // namespace LocalConfigLogical
