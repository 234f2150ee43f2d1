// localconfig: a command-line host for the local configuration plugin.
#include <langinfo.h>
#include <signal.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>

#include "CommandLine.h"
#include "CompletionNames.h"
#include "StoreAddress.h"
#include "TerminationSignals.h"
#include "ToolError.h"
#include "ToolRun.h"

namespace {

// Tables are aligned by the width a terminal gives each character, which the
// C library knows in a UTF-8 character set; the settings and the alarm type
// files are UTF-8 whatever the user's locale says.
void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// A write past the file size limit (a quota, a shell's `ulimit -f`) would
// end the process with SIGXFSZ in the middle of a step, silently; ignored,
// the write fails with EFBIG like any other, and the run says so.
void FailWritesPastTheFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

// The status of a run whose output is all written: what could not be
// written was not done.
int FlushedOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("localconfig: cannot write to standard output\n", stderr);
    return ToolError::kFailed;
  }
  return 0;
}

int Report(const ToolError& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "localconfig: %s\n", error.what());
  if (error.ExitStatus() == ToolError::kUsage) {
    std::fputs("Try 'localconfig --help'.\n", stderr);
  }
  return error.ExitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  TerminationSignals::Install();
  FailWritesPastTheFileSizeLimit();
  UseUtf8Characters();
  try {
    const Invocation invocation = CommandLine::Parse(argc, argv);
    // Any user of the machine can read a command line (ps, /proc), for as
    // long as the run lasts: the password goes from it before anything
    // connects. The invocation keeps the real value. The environment is
    // the owner's alone, so $LOCALCONFIG_DB is not told of.
    if (StoreAddress::HidePasswords(argc, argv)) {
      std::fputs(
          "localconfig: a password on the command line can be read by every user of this "
          "machine; put it in ~/.pgpass or a service file\n",
          stderr);
    }
    if (invocation.help) {
      const std::string help = invocation.command.empty()
                                   ? CommandLine::ToolHelp()
                                   : CommandLine::CommandHelp(invocation.command);
      std::fputs(help.c_str(), stdout);
      return FlushedOutput();
    }
    if (invocation.showVersion) {
      std::fputs("localconfig " LC_VERSION "\n", stdout);
      return FlushedOutput();
    }
    if (!invocation.names.empty()) {
      std::fputs(CompletionNames::List(invocation.names).c_str(), stdout);
      return FlushedOutput();
    }
    {
      ToolRun run(invocation);
      run.Carry();
    }
    // A signal during the last step or the teardown ends the run as well.
    TerminationSignals::ThrowIfReceived();
    return FlushedOutput();
  } catch (const ToolError& error) {
    // A signal that cut a wait for the database short made that step fail:
    // the run ends as the signal's, not as a failure of the database.
    if (error.ExitStatus() == ToolError::kFailed && TerminationSignals::Pending()) {
      try {
        TerminationSignals::ThrowIfReceived();
      } catch (const ToolError& interruption) {
        return Report(interruption);
      }
    }
    return Report(error);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "localconfig: %s\n", error.what());
    return ToolError::kFailed;
  }
}
