// The six sections by name, in type order: General, Video, FileStorage,
// Alarm, Key, TvWall.
#pragma once

#include <string>
#include <vector>

#include "SectionAccess.h"

class SectionCatalog {
 public:
  static const std::vector<const SectionAccess*>& All();
  // Throws ToolError (failed) naming the known sections when there is none
  // of this name.
  static const SectionAccess& Find(const std::string& name);
  static std::string Names();
};
