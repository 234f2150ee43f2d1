/*
 * Gets the console's entry, linked in or loaded as a module, calls it, and turns its exit status
 * into a plain return or a ToolError.
 */
#include "ConsoleModule.h"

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
  entry = reinterpret_cast<ServeConsoleFunction>(
      PluginLocation::ModuleEntry(LC_CONSOLE_FILE_NAME, kEntry, "web console"));
#endif
  std::string failure;
  const int status = entry(settings, failure);
  // Tested before the general failure, which would otherwise take in the usage status too.
  if (status == ToolError::kUsage) throw ToolError::Usage(failure);
  if (status != 0) throw ToolError::Failed(failure);
}
