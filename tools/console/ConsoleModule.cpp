#include "ConsoleModule.h"

#include <dlfcn.h>

#include "PluginLocation.h"
#include "ToolError.h"

#ifdef LC_CONSOLE_LINKED
extern "C" int LocalConfig_ServeConsole(const ConsoleSettings& settings, std::string& failure);
#endif

void ConsoleModule::Serve(const ConsoleSettings& settings) {
  ServeConsoleFunction entry = nullptr;
#ifdef LC_CONSOLE_LINKED
  // A build whose leak checker cannot scan modules links the console in.
  entry = LocalConfig_ServeConsole;
#else
  const std::string path = PluginLocation::Beside(LC_CONSOLE_FILE_NAME);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module != nullptr) {
    entry = reinterpret_cast<ServeConsoleFunction>(::dlsym(module, kEntry));
  }
  if (entry == nullptr) {
    const char* reason = ::dlerror();
    throw ToolError::Failed("cannot load the web console '" + path +
                            "': " + (reason ? reason : "no entry"));
  }
#endif
  std::string failure;
  const int status = entry(settings, failure);
  if (status == ToolError::kUsage) throw ToolError::Usage(failure);
  if (status != 0) throw ToolError::Failed(failure);
}
