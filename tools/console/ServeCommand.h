// serve: the web console, a front to this tool (see ConsoleModule).
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput Serve(ToolRun& run);

}  // namespace Commands
