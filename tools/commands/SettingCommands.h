// The commands that change fields of the user's settings: set, reset.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput Set(ToolRun& run);
CommandOutput Reset(ToolRun& run);

}  // namespace Commands
