// The tool's description of a public record: one row per field, naming the
// field exactly as the record does, with its type and where it sits in the
// record. Tables (the alarm record's per-category and per-type maps) are
// shown only; they cannot be set from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  const char* name;
  FieldType type;
  bool Record::*boolMember;
  std::int32_t Record::*intMember;
  std::string Record::*textMember;
  // Tables only: a one-line summary, and the full listing that `get` prints.
  std::string (*tableSummary)(const Record&);
  std::string (*tableListing)(const Record&);
};

template <class Record>
FieldRow<Record> BoolField(const char* name, bool Record::*member) {
  return {name, FieldType::Bool, member, nullptr, nullptr, nullptr, nullptr};
}

template <class Record>
FieldRow<Record> IntField(const char* name, std::int32_t Record::*member) {
  return {name, FieldType::Int, nullptr, member, nullptr, nullptr, nullptr};
}

template <class Record>
FieldRow<Record> TextField(const char* name, std::string Record::*member) {
  return {name, FieldType::Text, nullptr, nullptr, member, nullptr, nullptr};
}

template <class Record>
FieldRow<Record> TableField(const char* name, std::string (*summary)(const Record&),
                            std::string (*listing)(const Record&)) {
  return {name, FieldType::Table, nullptr, nullptr, nullptr, summary, listing};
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
