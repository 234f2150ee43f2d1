#include "ServeCommand.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "ConsoleModule.h"
#include "PluginLocation.h"
#include "TerminationSignals.h"
#include "ToolError.h"
#include "ToolRun.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Debian's HTTP library is built without ThreadSanitizer: what its threads
// hand each other under its own locks looks unsynchronised to it. (The
// runtime asks the executable for these, not a module.)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\nrace:libcpp-httplib.so\n";
}
#endif
#endif

namespace Commands {

namespace {

std::string ThisExecutable() {
  const std::string path = PluginLocation::OwnExecutable();
  if (path.empty()) {
    throw ToolError::Failed(std::string("cannot tell where this tool's program is: ") +
                            std::strerror(errno));
  }
  return path;
}

}  // namespace

CommandOutput Serve(ToolRun& run) {
  const Invocation& given = run.Given();
  // Each answer is a run for the user and server its address names.
  if (!given.user.empty() || !given.server.empty()) {
    throw ToolError::Usage(std::string("serve answers for every user and server; it takes no ") +
                           (given.user.empty() ? "--server" : "--user"));
  }
  ConsoleSettings settings;
  settings.listen = given.listen;
  settings.tokenFile = given.tokenFile;
  settings.origins = given.origins;
  // Resolved once: the program that answers stays the one that started,
  // whatever is installed over it meanwhile.
  settings.executable = ThisExecutable();
  settings.storeOptions = {"--data-dir=" + run.DataDir(), "--log=" + run.Log(),
                           "--plugin=" + run.Plugin(), "--workstation=" + run.Workstation()};
  settings.database = run.Database();
  settings.pagesFolder = PluginLocation::Beside(LC_CONSOLE_PAGES_FROM_PLUGIN);
  // The signals wait in every thread the console starts; its main thread
  // watches for them. A client that goes away, or a child that ends before
  // reading its input, fails the write instead of ending the server.
  TerminationSignals::Defer();
  ::signal(SIGPIPE, SIG_IGN);
  settings.stopDescriptor = TerminationSignals::Descriptor();
  ConsoleModule::Serve(settings);
  // A signal is how the console is meant to end: taken here, the run ends
  // with 0.
  try {
    TerminationSignals::ThrowIfReceived();
  } catch (const ToolError& error) {
    if (!error.IsInterruption()) throw;
  }
  return CommandOutput();
}

}  // namespace Commands
