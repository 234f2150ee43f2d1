#include "AdminCommands.h"

#include <string>

#include "TerminationSignals.h"
#include "ToolRun.h"

namespace Commands {

CommandOutput AdminSecure(ToolRun& run) {
  if (!run.Shared()) {
    throw ToolError::Failed(run.Store().Name() +
                            " is a file of this workstation, which has no "
                            "roles to keep apart; nothing was changed");
  }
  // The tables are made or brought to this version first (the table's
  // kDatabase): what is secured is what the workstations use.
  run.Open();
  std::string report;
  if (!run.Store().SecureRows(report)) {
    throw run.DatabaseChangeRefused(
        "admin secure changes which of every user's settings each role may read and change");
  }
  TerminationSignals::ThrowIfReceived();
  return CommandOutput::Text(report);
}

}  // namespace Commands
