// Runs a piece of the tool's work on a scratch store (see ScratchStore) in a
// child process of its own, so that the plugin object it loads there (one
// per process) and everything that plugin does leave the tool's own process
// as it was: a plugin that crashes on a bad document ends the child, not the
// tool. The child gives back one ScratchAnswer; a failure in the child
// becomes a ToolError in the caller.
//
// Forked without exec: the caller must not have started any thread yet (the
// tool starts its UI thread only with the plugin for the user's own store).
#pragma once

#include <host/LocalDBManager.h>

#include <functional>
#include <string>

#include "ScratchAnswer.h"

class ScratchStore;

class ScratchProcess {
 public:
  // Where the scratch store comes from: the plugin to load and the data
  // directory whose alarm type files it copies, for the user `key`.
  struct Place {
    std::string pluginPath;
    std::string dataDir;
    LocalDBLogical::LocalConfigKey key;
  };

  // What `work` answered on a scratch store at `place`, in the child. Throws
  // the child's ToolError (same message and exit status), or ToolError
  // (failed) when the child ended otherwise or its answer cannot be read.
  static ScratchAnswer Run(const Place& place,
                           const std::function<ScratchAnswer(ScratchStore& store)>& work);
};
