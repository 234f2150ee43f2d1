#include "PluginLocation.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ToolError.h"

namespace {

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      throw ToolError::Failed(std::string("cannot tell where the tool lies (/proc/self/exe: ") +
                              std::strerror(errno) + "); name the plugin with --plugin");
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<std::size_t>(length));
      return path.substr(0, path.rfind('/'));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string PluginLocation::Resolve(const std::string& given) {
  if (given.empty()) return ExecutableFolder() + "/" + LC_PLUGIN_FROM_TOOL;
  // dlopen searches the library path for a name without a slash.
  if (given.find('/') == std::string::npos) return "./" + given;
  return given;
}

std::string PluginLocation::Beside(const std::string& fileName) {
  const std::string plugin = Resolve(std::string());
  return plugin.substr(0, plugin.rfind('/') + 1) + fileName;
}
