// The fields of settings documents as the plugin reads them, for `history`
// and `diff`: each document loaded through a scratch store, every field of
// the six records then taken as `list` writes it. A document the plugin
// cannot read (it would replace it by the defaults) has no fields.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class ScratchStore;

// One field whose value differs between two documents, each value as `list`
// writes it; "(none)" on the side that lacks it (a workstation's value).
struct ValueChange {
  std::string field;
  std::string before;
  std::string after;
  // "SECTION.FIELD OLD -> NEW", as history and diff print it.
  std::string Text() const { return field + " " + before + " -> " + after; }
};

struct DocumentFields {
  bool readable = false;
  // "SECTION.FIELD" and its value, in the order of `list`.
  std::vector<std::pair<std::string, std::string>> values;
  // How many of the fields have a value other than their default, as
  // `list` tells them apart (users --json).
  std::size_t differing = 0;

  // With `asList`, the per-alarm-type table is read from the alarm type
  // file after each load, as `list` reads it (for `differing`); history and
  // diff compare the documents' own.
  static std::vector<DocumentFields> Read(ScratchStore& store,
                                          const std::vector<std::string>& texts,
                                          bool asList = false);
  // The text of a stored revision as the plugin reads it where no
  // workstation values apply: without the workstations' values (see
  // WorkstationDocument), each field of a workstation field's group with
  // the value a workstation without one of its own reads.
  static std::string RoamingText(const std::string& stored);
  // Adds the workstations' own values in `stored` to a readable document's
  // fields, as "SECTION.FIELD [WORKSTATION]" after the others, each value
  // written as `list` writes a text, a number or a bool.
  static void AddWorkstationValues(const std::string& stored, DocumentFields& fields);
  // Each field whose value differs, in the order of `after`, then those
  // that only `before` has.
  static std::vector<ValueChange> Changes(const DocumentFields& before,
                                          const DocumentFields& after);
};
