// Runs a piece of the tool's work in a child process of its own, so that the
// plugin object it loads there (one per process) and everything that plugin
// does leave the tool's own process as it was. The child gives back one text;
// a failure in the child becomes a ToolError in the caller.
//
// Forked without exec: the caller must not have started any thread yet (the
// tool starts its UI thread only with the plugin for the user's own store).
#pragma once

#include <functional>
#include <string>

class ScratchProcess {
 public:
  // What `work` returned in the child. Throws the child's ToolError (same
  // message and exit status), or ToolError (failed) when the child ended
  // otherwise.
  static std::string Run(const std::function<std::string()>& work);
};
