// The commands that show the loaded settings: show, get, list, alarm-types.
// Each loads the user's settings as a client does after a login and changes
// nothing the user set.
#pragma once

#include <json/json.h>

#include <vector>

#include "CommandTable.h"
#include "SectionAccess.h"

class ToolRun;

namespace Commands {

// A field as `list` shows it, with what marks its type: kept per workstation
// (its value is this workstation's own), locked by the site policy (its
// value is the site's).
struct ListedField {
  const SectionAccess* section;
  FieldListing listing;
  bool workstation = false;
  bool locked = false;
};

// The fields of `sections` of the loaded settings, in the order of `list`.
std::vector<ListedField> ListedFields(ToolRun& run,
                                      const std::vector<const SectionAccess*>& sections);
// The same as the object `list --json` writes: the user, the server, and the
// sections with their fields (monitor --json writes it too).
Json::Value SettingsObject(ToolRun& run, const std::vector<const SectionAccess*>& sections);

CommandOutput Show(ToolRun& run);
CommandOutput Get(ToolRun& run);
CommandOutput List(ToolRun& run);
CommandOutput AlarmTypes(ToolRun& run);

}  // namespace Commands
