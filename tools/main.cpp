// localconfig: a command-line host for the local configuration plugin.
#include <cstdio>
#include <exception>

#include "CommandLine.h"
#include "CompletionNames.h"
#include "LocalConfigTool.h"
#include "ToolError.h"

int main(int argc, char** argv) {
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
