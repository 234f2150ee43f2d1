// The commands that change fields of the user's settings: set, reset.
#pragma once

#include <string>
#include <vector>

#include "CommandTable.h"
#include "SectionAccess.h"

class ToolRun;

namespace Commands {

// `set`'s assignments checked against each field's type, by section in the
// order of SectionCatalog::All(); throws ToolError (usage, or failed naming
// the field) for the first that is no assignment or does not fit.
std::vector<std::vector<Assignment>> AssignmentsBySection(const std::vector<std::string>& arguments);

CommandOutput Set(ToolRun& run);
CommandOutput Reset(ToolRun& run);

}  // namespace Commands
