// `set`'s check, with the machinery of `check`: the user's document is loaded
// through a scratch store, the fields are changed and saved by the plugin,
// and the saved document is loaded back, so that each field set can be
// compared with the value given. What differs is what the plugin would store
// instead: a storage path that is not an existing folder becomes the
// fallback, a value that a field maps to another reads back as that other.
#pragma once

#include <string>
#include <vector>

#include "SectionAccess.h"

class ScratchStore;

class AssignmentCheck {
 public:
  explicit AssignmentCheck(ScratchStore& store);

  // `stored` is the user's document (empty: nothing stored), `bySection`
  // the checked assignments in the order of SectionCatalog::All(). One line
  // per field that would be stored otherwise than given.
  std::vector<std::string> Check(const std::string& stored,
                                 const std::vector<std::vector<Assignment>>& bySection);

 private:
  ScratchStore& m_store;
};
