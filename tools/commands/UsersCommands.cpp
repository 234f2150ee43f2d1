#include "UsersCommands.h"

#include <string>
#include <vector>

#include "TextTable.h"
#include "ToolRun.h"

namespace Commands {

CommandOutput Users(ToolRun& run) {
  run.Open();
  // One line per key and nothing else, aligned as `history` is, so that
  // scripts can read it; the names whole, as they are to be given to --user
  // and --server.
  TextTable table;
  for (const StoredUser& user : run.StoredUsers()) {
    table.AddRow({user.key.first, user.key.second,
                  user.revision > 0 ? std::to_string(user.revision) : "unknown",
                  user.storedAt.empty() ? "unknown" : user.storedAt,
                  user.workstation.empty() ? "unknown" : user.workstation});
  }
  return CommandOutput::Text(table.Render());
}

}  // namespace Commands
