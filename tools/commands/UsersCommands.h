// The commands of a site's administrator on every user's settings: users
// lists the stored keys; --all-users (see AllUsersRun) runs a command once
// for each of them.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput Users(ToolRun& run);

}  // namespace Commands
