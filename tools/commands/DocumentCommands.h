// The commands that take in or give out whole documents: import-default,
// export, dump, load.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput ImportDefault(ToolRun& run);
// import-default --all-users's part before the users' runs: FILE (no
// standard input) checked as a default configuration and stored with
// --version N as the site's defaults, which every user without settings
// gets at their first login, unless those stored are not older. What it
// did, a line; throws ToolError when FILE is refused or the database
// refuses the change.
std::string StoreSiteDefaults(ToolRun& run);
CommandOutput Export(ToolRun& run);
CommandOutput Dump(ToolRun& run);
CommandOutput Load(ToolRun& run);

}  // namespace Commands
