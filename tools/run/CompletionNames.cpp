/*
 * Turns a kind word into plain text, taking commands and options from CommandLine and building
 * field names from the section catalog.
 */
#include "CompletionNames.h"

#include <vector>

#include "CommandLine.h"
#include "SectionCatalog.h"
#include "ToolError.h"

namespace {

std::vector<std::string> FieldNames() {
  std::vector<std::string> names;
  for (const SectionAccess* section : SectionCatalog::All()) {
    for (const std::string& field : section->FieldNames()) {
      // Gives e.g. "Alarm.AlarmTypeInfo"; get and set split this at the first full stop, so a
      // section's name must hold none.
      names.push_back(std::string(section->Name()) + "." + field);
    }
  }
  return names;
}

}  // namespace

std::string CompletionNames::List(const std::string& kind) {
  std::vector<std::string> names;
  if (kind == "commands") {
    names = CommandLine::CommandSynopses();
  } else if (kind == "options") {
    names = CommandLine::OptionSynopses();
  } else if (kind == "fields") {
    names = FieldNames();
  } else {
    throw ToolError::Usage("--names takes commands, options or fields, not '" + kind + "'");
  }
  std::string text;
  // The last name ends in a newline too; no names give empty text.
  for (const std::string& name : names) text += name + "\n";
  return text;
}
