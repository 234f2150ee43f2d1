// The tool's view of a public record: one row per field, naming the field
// exactly as the record does, with its type, where it sits in the record and
// the stored key it is kept under. The rows are derived from the plugin's key
// table of the section (FieldsOf), which is the one description of a field;
// only the alarm record's per-category and per-type maps, which the document
// does not hold as keys, are added as tables here. Tables are shown only;
// they cannot be set from the command line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SectionKeyTables.h"
#include "ValueText.h"

enum class FieldType { Bool, Int, Text, Table };

inline const char* FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::Bool:
      return "bool";
    case FieldType::Int:
      return "int";
    case FieldType::Text:
      return "text";
    case FieldType::Table:
      return "table";
  }
  return "?";
}

template <class Record>
struct FieldRow {
  const char* name = nullptr;
  FieldType type = FieldType::Bool;
  bool Record::*boolMember = nullptr;
  std::int32_t Record::*intMember = nullptr;
  std::string Record::*textMember = nullptr;
  // Tables only: a one-line summary, and the full listing that `get` prints.
  std::string (*tableSummary)(const Record&) = nullptr;
  std::string (*tableListing)(const Record&) = nullptr;
  // "GROUP.KEY" of the JSON document (see StoredKey); empty for a table.
  std::string storedKey;
  // The member's place in the record, which orders the rows as the record
  // declares its fields.
  std::size_t place = 0;
};

// Where `member` lies in a record, in bytes from its start: members declared
// later lie further on.
template <class Record, class Member>
std::size_t MemberPlace(Member Record::*member) {
  static const Record probe{};
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                                  reinterpret_cast<const char*>(&probe));
}

template <class Record, class Table>
FieldRow<Record> TableField(const char* name, Table Record::*member,
                            std::string (*summary)(const Record&),
                            std::string (*listing)(const Record&)) {
  FieldRow<Record> row;
  row.name = name;
  row.type = FieldType::Table;
  row.tableSummary = summary;
  row.tableListing = listing;
  row.place = MemberPlace(member);
  return row;
}

// The fields of a section in the record's order: one for each member that a
// row of the key table stores in the JSON document, named as the row names
// it (a row that only reads another name of a member, or keeps a member in
// memory only, gives none), and `tables` besides.
template <class Record>
std::vector<FieldRow<Record>> FieldsOf(const LocalConfigLogical::KeyTable<Record>& keys,
                                       std::vector<FieldRow<Record>> tables = {}) {
  using Key = LocalConfigLogical::KeyField<Record>;
  std::vector<FieldRow<Record>> rows = std::move(tables);
  for (const Key& key : keys) {
    if (key.Has(LocalConfigLogical::kNoJsonWrite)) continue;
    FieldRow<Record> row;
    row.name = key.name;
    switch (key.type) {
      case Key::Type::Bool:
        row.boolMember = key.boolMember;
        row.place = MemberPlace(key.boolMember);
        break;
      case Key::Type::Int:
        row.type = FieldType::Int;
        row.intMember = key.intMember;
        row.place = MemberPlace(key.intMember);
        break;
      case Key::Type::Text:
        row.type = FieldType::Text;
        row.textMember = key.textMember;
        row.place = MemberPlace(key.textMember);
        break;
    }
    row.storedKey = LocalConfigLogical::StoredKeyName(key);
    rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const FieldRow<Record>& a, const FieldRow<Record>& b) {
                     return a.place < b.place;
                   });
  return rows;
}

// A text field's value. Kept out of line: inlined into the reader of a record
// without text fields (where no row is ever a text row), GCC 12 at -O3 takes
// the never-taken text branch for a read past the record and fails the build.
template <class Record>
__attribute__((noinline)) std::string TextOf(const Record& record,
                                             std::string Record::*member) {
  return record.*member;
}

// The value as `get` prints it: bool true/false, int in decimal, text as it
// stands, a table as its full listing.
template <class Record>
std::string FieldValueText(const FieldRow<Record>& row, const Record& record) {
  switch (row.type) {
    case FieldType::Bool:
      return BoolText(record.*row.boolMember);
    case FieldType::Int:
      return std::to_string(record.*row.intMember);
    case FieldType::Text:
      return TextOf(record, row.textMember);
    case FieldType::Table:
      return row.tableListing(record);
  }
  return std::string();
}

// The value as a table cell: texts quoted, tables summed up on one line.
template <class Record>
std::string FieldCellText(const FieldRow<Record>& row, const Record& record) {
  switch (row.type) {
    case FieldType::Text:
      return QuotedText(record.*row.textMember);
    case FieldType::Table:
      return row.tableSummary(record);
    default:
      return FieldValueText(row, record);
  }
}

// Stores `text` into the field; false when it is not a value of the field's
// type (and always for tables). The record is unchanged on false.
template <class Record>
bool ParseFieldValue(const FieldRow<Record>& row, const std::string& text, Record& record) {
  switch (row.type) {
    case FieldType::Bool:
      return ParseBoolText(text, record.*row.boolMember);
    case FieldType::Int:
      return ParseInt32Text(text, record.*row.intMember);
    case FieldType::Text:
      record.*row.textMember = text;
      return true;
    case FieldType::Table:
      return false;
  }
  return false;
}

template <class Record>
const FieldRow<Record>* FindFieldRow(const std::vector<FieldRow<Record>>& rows,
                                     const std::string& name) {
  for (const FieldRow<Record>& row : rows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}
