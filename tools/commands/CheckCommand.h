// check: what the plugin reads otherwise than a document says.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace Commands {

CommandOutput Check(ToolRun& run);
// Without FILE the stored document is read.
Needs CheckNeeds(const Invocation& invocation);

}  // namespace Commands
