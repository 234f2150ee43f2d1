// What the tool does with one section of the plugin, by field name: check a
// value against the field's type, read a field, list every field, change
// fields, and register an observer. The six implementations are in
// SectionCatalog; none of them keeps state between calls.
#pragma once

#include <local_config/LocalConfig.h>

#include <string>
#include <vector>

#include "FieldTable.h"

class ChangeRecorder;

struct Assignment {
  std::string field;
  std::string value;
};

// One field as `list` shows it: the cells of its table (texts quoted, tables
// summed up), and for readers that take the values themselves (list --json)
// the values as `get` prints them.
struct FieldListing {
  std::string name;  // "Video.PreviewWndSplitNum"
  std::string type;
  std::string current;
  std::string defaultValue;
  std::string value;         // the current value as `get` prints it
  std::string defaultText;   // the default as `get` prints it
  bool differs = false;      // value != defaultText
  bool settable = false;     // `set` can assign it (tables cannot be set)
};

class SectionAccess {
 public:
  virtual ~SectionAccess() = default;

  virtual const char* Name() const = 0;
  virtual std::vector<std::string> FieldNames() const = 0;
  virtual bool HasField(const std::string& field) const = 0;
  // The name of the key the field is stored under in the JSON document
  // ("RecordConfig.RecPath", see StoredKey), by the plugin's own key table;
  // empty for a field that the document does not hold as one key.
  virtual std::string StoredKeyOf(const std::string& field) const = 0;
  // The field's type; FieldType::Table for a name that is no field.
  virtual FieldType TypeOf(const std::string& field) const = 0;
  // Throws ToolError (failed) naming the field when the value does not fit
  // the field's type or the field cannot be set.
  virtual void CheckAssignment(const Assignment& assignment) const = 0;
  // The value of a checked assignment as `get` prints it ("true" for "1").
  virtual std::string AssignedValue(const Assignment& assignment) const = 0;

  // The calls below throw ToolError when the plugin lacks the section.
  virtual std::string Value(LocalConfigLogical::ILocalConfig& service,
                            const std::string& field) const = 0;
  virtual std::vector<FieldListing> List(LocalConfigLogical::ILocalConfig& service) const = 0;
  // Applies the assignments, checked before, to the current record and hands
  // it back to the section (the alarm section makes it current at once).
  virtual void Assign(LocalConfigLogical::ILocalConfig& service,
                      const std::vector<Assignment>& assignments) const = 0;
  // Registers `recorder` as the section's observer, and takes it off again;
  // the caller keeps the recorder alive in between.
  virtual void StartObserving(LocalConfigLogical::ILocalConfig& service,
                              ChangeRecorder& recorder) const = 0;
  virtual void StopObserving(LocalConfigLogical::ILocalConfig& service,
                             ChangeRecorder& recorder) const = 0;
};
