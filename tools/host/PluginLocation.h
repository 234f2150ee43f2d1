// Where the tool finds the plugin library it loads. By default it is the one
// installed with the tool, found from the tool's own executable so that an
// installed tree works from any prefix (the build tree lays the plugin out the
// same way). A name given with --plugin is a path; one without a slash is
// taken in the current folder, never searched for on the library path.
#pragma once

#include <string>

class PluginLocation {
 public:
  // The path to hand to dlopen for `given` (empty: the default). Throws
  // ToolError (failed) when the tool cannot tell where its executable lies.
  static std::string Resolve(const std::string& given);
  // A file that the install lays beside the default plugin (the tool's
  // modules). Throws as Resolve.
  static std::string Beside(const std::string& fileName);
  // The function `entry` of the tool's module `fileName` (laid beside the
  // plugin, see Beside), the module loaded and never closed. Throws
  // ToolError (failed) "cannot load the WHAT 'PATH': REASON" without it.
  static void* ModuleEntry(const std::string& fileName, const char* entry, const std::string& what);
  // The tool's own executable as the kernel names it; empty, with errno
  // set, when it cannot tell.
  static std::string OwnExecutable();
};
