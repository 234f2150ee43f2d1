// localconfig: a command-line host for the local configuration plugin.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>

#include "CommandLine.h"
#include "CompletionNames.h"
#include "LocalConfigTool.h"
#include "TerminationSignals.h"
#include "ToolError.h"

namespace {

// Tables are aligned by the width a terminal gives each character, which the
// C library knows in a UTF-8 character set; the settings and the alarm type
// files are UTF-8 whatever the user's locale says.
void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
  TerminationSignals::Install();
  UseUtf8Characters();
  try {
    const Invocation invocation = CommandLine::Parse(argc, argv);
    if (invocation.help) {
      const std::string help = invocation.command.empty()
                                   ? CommandLine::ToolHelp()
                                   : CommandLine::CommandHelp(invocation.command);
      std::fputs(help.c_str(), stdout);
      return 0;
    }
    if (invocation.showVersion) {
      std::fputs("localconfig " LC_VERSION "\n", stdout);
      return 0;
    }
    if (!invocation.names.empty()) {
      std::fputs(CompletionNames::List(invocation.names).c_str(), stdout);
      return 0;
    }
    {
      LocalConfigTool tool(invocation);
      tool.Run();
    }
    // A signal during the last step or the teardown ends the run as well.
    TerminationSignals::ThrowIfReceived();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fputs("localconfig: cannot write to standard output\n", stderr);
      return ToolError::kFailed;
    }
    return 0;
  } catch (const ToolError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "localconfig: %s\n", error.what());
    if (error.ExitStatus() == ToolError::kUsage) {
      std::fputs("Try 'localconfig --help'.\n", stderr);
    }
    return error.ExitStatus();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "localconfig: %s\n", error.what());
    return ToolError::kFailed;
  }
}
