// monitor: the changes other processes store, as they come.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput Monitor(ToolRun& run);

}  // namespace Commands
