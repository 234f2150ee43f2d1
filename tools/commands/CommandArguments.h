// What several families of commands read from their arguments, and how they
// reach a section of the plugin.
#pragma once

#include <local_config/ILocalConfig.h>

#include <string>
#include <utility>

#include "ToolError.h"

namespace Commands {

// "SECTION.FIELD" split at its first full stop; throws ToolError (usage)
// saying what was `expected` otherwise.
inline std::pair<std::string, std::string> SplitFieldPath(const std::string& text,
                                                          const char* expected) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
    throw ToolError::Usage(std::string("expected ") + expected + ", not '" + text + "'");
  }
  return {text.substr(0, dot), text.substr(dot + 1)};
}

// The plugin's section of `type`; throws ToolError naming it when the plugin
// offers none.
template <class Interface>
Interface& SectionOf(LocalConfigLogical::ILocalConfig& service,
                     LocalConfigLogical::LocalConfigType type, const char* name) {
  auto* section = dynamic_cast<Interface*>(service.GetConfigInterface(type));
  if (section == nullptr) {
    throw ToolError::Failed(std::string("the plugin offers no ") + name + " section");
  }
  return *section;
}

}  // namespace Commands
