// SectionAccess for one record type and its section interface, driven by the
// record's field table.
#pragma once

#include <string>
#include <vector>

#include "ChangeRecorder.h"
#include "FieldTable.h"
#include "SectionAccess.h"
#include "ToolError.h"

// Hands a changed record back; the alarm section takes it as current at once
// instead of pending.
inline std::int32_t StoreRecord(LocalConfigLogical::IAlarmConfig& section,
                                const LocalConfigLogical::AlarmLinkInfo& record) {
  return section.SetConfig(record, true);
}

template <class Interface, class Record>
std::int32_t StoreRecord(Interface& section, const Record& record) {
  return section.SetConfig(record);
}

template <class Record, class Interface>
class TypedSectionAccess : public SectionAccess {
 public:
  TypedSectionAccess(const char* name, LocalConfigLogical::LocalConfigType type,
                     const std::vector<FieldRow<Record>>& rows)
      : m_name(name), m_type(type), m_rows(rows) {}

  const char* Name() const override { return m_name; }

  std::vector<std::string> FieldNames() const override {
    std::vector<std::string> names;
    for (const auto& row : m_rows) names.push_back(row.name);
    return names;
  }

  bool HasField(const std::string& field) const override {
    return FindFieldRow(m_rows, field) != nullptr;
  }

  std::string StoredKeyOf(const std::string& field) const override {
    const FieldRow<Record>* row = FindFieldRow(m_rows, field);
    return row == nullptr ? std::string() : row->storedKey;
  }

  FieldType TypeOf(const std::string& field) const override {
    const FieldRow<Record>* row = FindFieldRow(m_rows, field);
    return row == nullptr ? FieldType::Table : row->type;
  }

  void CheckAssignment(const Assignment& assignment) const override {
    const FieldRow<Record>& row = Row(assignment.field);
    if (row.type == FieldType::Table) {
      throw ToolError::Failed(Qualified(row) + " is a table and cannot be set");
    }
    Record scratch;
    if (!ParseFieldValue(row, assignment.value, scratch)) {
      throw ToolError::Failed(Qualified(row) + " takes " + Article(row.type) + " " +
                              FieldTypeName(row.type) + " value" + TypeHint(row.type) + ", not '" +
                              assignment.value + "'");
    }
  }

  std::string AssignedValue(const Assignment& assignment) const override {
    const FieldRow<Record>& row = Row(assignment.field);
    Record scratch;
    if (!ParseFieldValue(row, assignment.value, scratch)) CheckAssignment(assignment);
    return FieldValueText(row, scratch);
  }

  std::string Value(LocalConfigLogical::ILocalConfig& service,
                    const std::string& field) const override {
    const FieldRow<Record>& row = Row(field);
    Record current;
    Section(service).GetConfig(current);
    return FieldValueText(row, current);
  }

  std::vector<FieldListing> List(LocalConfigLogical::ILocalConfig& service) const override {
    Interface& section = Section(service);
    Record current;
    Record defaults;
    section.GetConfig(current);
    section.GetDefaultConfig(defaults);
    std::vector<FieldListing> listing;
    for (const auto& row : m_rows) {
      FieldListing field;
      field.name = Qualified(row);
      field.type = FieldTypeName(row.type);
      field.current = FieldCellText(row, current);
      field.defaultValue = FieldCellText(row, defaults);
      field.value = FieldValueText(row, current);
      field.defaultText = FieldValueText(row, defaults);
      field.differs = field.value != field.defaultText;
      field.settable = row.type != FieldType::Table;
      listing.push_back(std::move(field));
    }
    return listing;
  }

  void Assign(LocalConfigLogical::ILocalConfig& service,
              const std::vector<Assignment>& assignments) const override {
    Interface& section = Section(service);
    Record record;
    section.GetConfig(record);
    for (const Assignment& assignment : assignments) {
      const FieldRow<Record>& row = Row(assignment.field);
      if (!ParseFieldValue(row, assignment.value, record)) CheckAssignment(assignment);
    }
    if (StoreRecord(section, record) != 0) {
      throw ToolError::Failed(std::string("the ") + m_name + " section refused the new values");
    }
  }

  void StartObserving(LocalConfigLogical::ILocalConfig& service,
                      ChangeRecorder& recorder) const override {
    Section(service).RegisterObserver(&recorder);
  }

  void StopObserving(LocalConfigLogical::ILocalConfig& service,
                     ChangeRecorder& recorder) const override {
    Section(service).UnregisterObserver(&recorder);
  }

 private:
  const FieldRow<Record>& Row(const std::string& field) const {
    const FieldRow<Record>* row = FindFieldRow(m_rows, field);
    if (row == nullptr) {
      throw ToolError::Failed("no such field '" + std::string(m_name) + "." + field +
                              "' (see 'localconfig list " + m_name + "')");
    }
    return *row;
  }

  Interface& Section(LocalConfigLogical::ILocalConfig& service) const {
    auto* section = dynamic_cast<Interface*>(service.GetConfigInterface(m_type));
    if (section == nullptr) {
      throw ToolError::Failed(std::string("the plugin offers no ") + m_name + " section");
    }
    return *section;
  }

  std::string Qualified(const FieldRow<Record>& row) const {
    return std::string(m_name) + "." + row.name;
  }

  static const char* Article(FieldType type) { return type == FieldType::Int ? "an" : "a"; }

  static const char* TypeHint(FieldType type) {
    switch (type) {
      case FieldType::Bool:
        return " (true, false, 1 or 0)";
      case FieldType::Int:
        return " (a whole number from -2147483648 to 2147483647)";
      default:
        return "";
    }
  }

  const char* m_name;
  LocalConfigLogical::LocalConfigType m_type;
  const std::vector<FieldRow<Record>>& m_rows;
};
