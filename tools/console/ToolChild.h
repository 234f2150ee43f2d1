// A run of the tool as a child of the console: its own executable, started
// with an argument vector (never a shell), the store options the console was
// given, the database in LOCALCONFIG_DB of the child's environment alone.
// The run gets its standard input from a text and gives back what it wrote
// on standard output and standard error; it is ended (SIGTERM, then
// SIGKILL) when its deadline passes or when its owner asks it to stop, and
// is always reaped before Run returns.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class ToolChild {
 public:
  // What every run of the console shares, made once at its start.
  struct Program {
    std::string executable;
    // The store options, before each run's own arguments.
    std::vector<std::string> storeOptions;
    // The child's whole environment ("NAME=VALUE").
    std::vector<std::string> environment;
  };
  // The environment of the children: this process's, with the database in
  // LOCALCONFIG_DB (in place of any there).
  static std::vector<std::string> Environment(const std::string& database);

  struct Ended {
    // The exit status, or 128 + N for a run that signal N ended.
    int status = -1;
    std::string out;
    std::string err;
    // Ended for its deadline, or because it was asked to stop.
    bool deadlinePassed = false;
    bool stopped = false;
    // The lines of standard error without the tool's "localconfig: ",
    // joined by '\n', without the usage hint; as the API answers them.
    std::string Message() const;
  };

  // Runs the tool with `arguments` after the store options. `input` is its
  // standard input. With `onLine`, each line of standard output (without
  // its '\n') goes to it as it comes, and `out` stays empty. `stop` asks
  // the run to end (looked at every 50 ms).
  static Ended Run(const Program& program, const std::vector<std::string>& arguments,
                   const std::string& input, std::chrono::milliseconds deadline,
                   const std::function<bool()>& stop,
                   const std::function<void(const std::string&)>& onLine = nullptr);

  // A reading run (nothing stored, no input): the SQLite store refuses a
  // read that another process wrote in the middle of ("...; try again"),
  // which the console, with its monitors and its many pages, meets far more
  // often than a person at a shell; a read changes nothing, so it is run
  // again, a few times, before that answer stands.
  static Ended Read(const Program& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds deadline, const std::function<bool()>& stop);

  // A run ended by SIGTERM that has not ended after this is killed.
  static constexpr std::chrono::milliseconds kStopGrace{500};
};
