// The commands that show the loaded settings: show, get, list, alarm-types.
// Each loads the user's settings as a client does after a login and changes
// nothing the user set.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput Show(ToolRun& run);
CommandOutput Get(ToolRun& run);
CommandOutput List(ToolRun& run);
CommandOutput AlarmTypes(ToolRun& run);

}  // namespace Commands
