// --all-users: a command of the table that takes it (kAllUsers) run once
// for every key the database holds, as a site's administrator asks "who
// uses which layout" or changes everyone's settings.
//
// The keys are listed once; then each key's run is this tool's normal run
// with --user and --server naming that key, in a process of its own: the
// plugin keeps one user's settings and is made once per process, and each
// run of a writing command keeps to its own run's lock and commit, so that
// every user is changed wholly or not at all and a user that fails leaves
// the others' changes kept. Each run's output is printed as it ends, headed
// by (or, for get, each line led by) "USER SERVER"; what a run says on
// standard error goes there as it says it. A termination signal ends the
// run in progress (it gets SIGTERM) and the loop.
#pragma once

#include "CommandTable.h"

class ToolRun;

namespace AllUsersRun {

// Runs `command` for every stored key of `run`'s store, which it opens for
// reading. The output is written as each key's run ends; the answer carries
// the failure when any key's run failed. Throws ToolError when the keys
// cannot be listed, when a run is refused as a usage error (it would be for
// every user) and when a termination signal stops the loop.
CommandOutput Carry(ToolRun& run, const Command& command);

}  // namespace AllUsersRun
