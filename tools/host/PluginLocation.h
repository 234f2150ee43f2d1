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
};
