// The names the shell completion offers, asked of the tool itself
// (`localconfig --names KIND`) so that they follow the tool's own tables:
//   commands  each command's synopsis, e.g. "get SECTION.FIELD"
//   options   each global option with the placeholder of its value
//   fields    every SECTION.FIELD that get, set and list know
// One name a line.
#pragma once

#include <string>

class CompletionNames {
 public:
  // Throws ToolError (usage) for an unknown kind.
  static std::string List(const std::string& kind);
};
