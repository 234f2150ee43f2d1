// Table-driven cases over a record's fields. A field description is any type
// with `name`, `get(record)`, `set(record, value)`, `builtIn`, `isBool` and
// `kind`; `notify(facade)` announces the pending changes with the section's
// own NotifyChanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace field_cases {

// A value that differs from the built-in default and from every other
// field's value, so that a value read back names its field.
template <class Field>
int OtherValue(const Field& field, std::size_t index) {
  if (field.isBool) return field.builtIn ? 0 : 1;
  return 100 + static_cast<int>(index) * 3;
}

template <class Record, class Field>
Record DistinctRecord(const std::vector<Field>& fields) {
  Record record;
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].set(record, OtherValue(fields[i], i));
  return record;
}

template <class Record, class Field>
std::vector<int> Values(const std::vector<Field>& fields, const Record& record) {
  std::vector<int> values;
  for (const Field& field : fields) values.push_back(field.get(record));
  return values;
}

// Both records of a new manager, and a default-constructed record, hold the
// built-in defaults; nothing is pending.
template <class Harness, class Record, class Field, class Notify>
void ExpectBuiltInDefaults(const std::vector<Field>& fields, std::int32_t type, Notify notify) {
  Harness h;
  Record current, defaults;
  for (const Field& field : fields) {
    field.set(current, -7);
    field.set(defaults, -7);
  }
  EXPECT_EQ(h.facade.GetConfig(current), 0);
  EXPECT_EQ(h.facade.GetDefaultConfig(defaults), 0);
  for (const Field& field : fields) {
    EXPECT_EQ(field.get(current), field.builtIn) << field.name;
    EXPECT_EQ(field.get(defaults), field.builtIn) << field.name;
    EXPECT_EQ(field.get(Record()), field.builtIn) << field.name;
  }
  EXPECT_EQ(h.facade.GetConfigType(), type);
  EXPECT_FALSE(notify(h.facade));
  EXPECT_TRUE(h.Delivered().empty());
}

// A change of each field alone is stored whole and announced once, with the
// field's own kind.
template <class Harness, class Record, class Field, class Notify>
void ExpectEachFieldRaisesItsKind(const std::vector<Field>& fields, Notify notify) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    Harness h;
    Record record;
    field.set(record, OtherValue(field, i));
    EXPECT_EQ(h.facade.SetConfig(record), 0);
    Record stored;
    h.facade.GetConfig(stored);
    EXPECT_EQ(Values(fields, stored), Values(fields, record)) << field.name;
    EXPECT_TRUE(notify(h.facade)) << field.name;
    EXPECT_EQ(h.Delivered(), std::vector<std::int32_t>{field.kind}) << field.name;
    EXPECT_FALSE(notify(h.facade)) << field.name;
    EXPECT_TRUE(h.Delivered().empty()) << field.name;
  }
}

}  // namespace field_cases
