#include "PluginLocation.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ToolError.h"

namespace {

std::string ExecutableFolder() {
  const std::string path = PluginLocation::OwnExecutable();
  if (path.empty()) {
    throw ToolError::Failed(std::string("cannot tell where the tool lies (/proc/self/exe: ") +
                            std::strerror(errno) + "); name the plugin with --plugin");
  }
  return path.substr(0, path.rfind('/'));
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

std::string PluginLocation::OwnExecutable() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

void* PluginLocation::ModuleEntry(const std::string& fileName, const char* entry,
                                  const std::string& what) {
  const std::string path = Beside(fileName);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* function = module != nullptr ? ::dlsym(module, entry) : nullptr;
  if (function == nullptr) {
    const char* reason = ::dlerror();
    throw ToolError::Failed("cannot load the " + what + " '" + path +
                            "': " + (reason ? reason : "no entry"));
  }
  return function;
}
