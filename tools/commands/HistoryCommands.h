// The commands on the stored revisions of the user's settings: history,
// diff, restore.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput History(ToolRun& run);
// history lists the revisions; with --keep it changes every user's history.
Needs HistoryNeeds(const Invocation& invocation);
CommandOutput Diff(ToolRun& run);
CommandOutput Restore(ToolRun& run);

}  // namespace Commands
