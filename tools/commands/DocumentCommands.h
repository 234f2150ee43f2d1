// The commands that take in or give out whole documents: import-default,
// export, dump, load.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput ImportDefault(ToolRun& run);
CommandOutput Export(ToolRun& run);
CommandOutput Dump(ToolRun& run);
CommandOutput Load(ToolRun& run);

}  // namespace Commands
