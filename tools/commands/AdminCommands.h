// The site administrator's commands, the actions of `admin`: each changes a
// database that the workstations share for every user.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

// admin secure
CommandOutput AdminSecure(ToolRun& run);

}  // namespace Commands
