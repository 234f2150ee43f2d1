// The site policy (see SitePolicyStore.h): fields locked to a value for
// every user of the database. `policy` lists it; its actions lock and unlock
// fields, list its revisions and bring one back.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput Policy(ToolRun& run);
CommandOutput PolicySet(ToolRun& run);
CommandOutput PolicyUnset(ToolRun& run);
CommandOutput PolicyHistory(ToolRun& run);
CommandOutput PolicyRestore(ToolRun& run);

}  // namespace Commands
