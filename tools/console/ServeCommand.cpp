#include "ServeCommand.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ConsoleModule.h"
#include "PluginLocation.h"
#include "TerminationSignals.h"
#include "ToolError.h"
#include "ToolRun.h"

namespace Commands {

namespace {

std::string ThisExecutable() {
  std::vector<char> path(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) {
      throw ToolError::Failed(std::string("cannot tell where this tool's program is: ") +
                              std::strerror(errno));
    }
    if (static_cast<std::size_t>(length) < path.size()) {
      return std::string(path.data(), static_cast<std::size_t>(length));
    }
    path.resize(path.size() * 2);
  }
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
