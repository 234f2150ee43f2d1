// The commands on what this workstation keeps of a shared database: scope
// (the fields kept per workstation), sync (what was kept here while the
// server could not be reached), status.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput Scope(ToolRun& run);
// scope lists the site's scopes; with SECTION.FIELD=SCOPE it changes them.
Needs ScopeNeeds(const Invocation& invocation);
CommandOutput Sync(ToolRun& run);
CommandOutput Status(ToolRun& run);

}  // namespace Commands
