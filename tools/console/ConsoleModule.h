// The web console (`localconfig serve`) lives in a module of its own,
// "localconfig-console.so" beside the plugin (see PluginLocation::Beside),
// that the tool loads with dlopen for `serve` alone: the HTTP library and the
// TLS and compression libraries it brings stay out of every other run. The
// tool hands the module what it resolved (ConsoleSettings); the module
// serves until the signal descriptor becomes readable and answers the exit
// status of the run.
#pragma once

#include <string>
#include <vector>

// What the tool resolved for the console, owned by the caller for the
// whole call.
struct ConsoleSettings {
  // --listen as given ("ADDR:PORT"), the default when empty.
  std::string listen;
  // --token-file: its first line is the token; empty: a new random one.
  std::string tokenFile;
  // --origin, each an origin besides the console's own that may send a
  // change (a TLS proxy's).
  std::vector<std::string> origins;
  // The tool's own executable, run for every answer.
  std::string executable;
  // The store options every child run gets ("--data-dir=DIR", ...), in
  // order; never the database, which holds a password where it holds one.
  std::vector<std::string> storeOptions;
  // The database as resolved: each child gets it in LOCALCONFIG_DB.
  std::string database;
  // The folder of the pages (index.html, ...).
  std::string pagesFolder;
  // Readable once SIGINT, SIGTERM or SIGHUP arrived (it is not read).
  int stopDescriptor = -1;
};

// The module's one entry. Answers the run's exit status: 0 served until the
// signal, 1 failed (cannot listen, ...), 2 a usage error (a bad --listen);
// `failure` holds the message then.
extern "C" {
typedef int (*ServeConsoleFunction)(const ConsoleSettings& settings, std::string& failure);
}

class ConsoleModule {
 public:
  static constexpr const char* kEntry = "LocalConfig_ServeConsole";

  // Loads the module and serves. Throws ToolError (failed or usage) as the
  // module answers, or (failed) when the module cannot be loaded.
  static void Serve(const ConsoleSettings& settings);
};
