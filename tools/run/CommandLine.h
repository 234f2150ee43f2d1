// The tool's command line: global options, one command with its arguments,
// and the help texts. Global options may stand before or after the command;
// "--" ends the options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Invocation {
  // Empty texts mean "the default".
  std::string dataDir;
  std::string database;
  std::string user;
  std::string server;
  std::string workstation;
  std::string log;
  std::string plugin;
  bool help = false;
  bool showVersion = false;  // --version alone, outside import-default
  std::string names;         // --names KIND, asked by the shell completion
  std::string command;  // empty with help, version or names alone
  std::vector<std::string> arguments;
  // import-default only.
  bool hasVersion = false;
  std::int64_t version = 0;
  bool checkVersion = false;
  // The writing commands: while a shared database cannot be reached, keep
  // the change on this workstation, to be sent later.
  bool offline = false;
  // check: FILE is a site policy (see 'policy').
  bool policyFile = false;
  // get, list, check, diff, set and reset: run for every stored key.
  bool allUsers = false;
  // history only: the number of revisions the database keeps per key.
  bool hasKeep = false;
  std::int64_t keep = 0;
  // dump only: the revision to write instead of the current document.
  bool hasRevision = false;
  std::int64_t revision = 0;
  // monitor only: stop after this many lines (0: until a signal).
  bool hasCount = false;
  std::int64_t count = 0;
  // serve only: where the console listens ("ADDR:PORT"; empty: the
  // default), the file whose first line is its token, and the origins
  // besides its own that may send it a change (a TLS proxy's).
  std::string listen;
  std::string tokenFile;
  std::vector<std::string> origins;
  // One JSON object on standard output in place of the text (see
  // CommandLine::JsonCommands); monitor: one JSON object a line.
  bool json = false;
  // set only: "SECTION.FIELD=VALUE" that each named field must hold, as
  // `get` prints it, when the run has the lock, or nothing is changed.
  std::vector<std::string> expectations;
};

class CommandLine {
 public:
  // Throws ToolError (usage) for an unknown command or option, a missing
  // option value, or a wrong number of arguments.
  static Invocation Parse(int argc, const char* const* argv);
  static std::string ToolHelp();
  // The help of one known command.
  static std::string CommandHelp(const std::string& command);
  // A revision number as given on the command line: a whole number from 1.
  // Throws ToolError (usage) naming `what` otherwise.
  static std::int64_t RevisionNumber(const std::string& text, const char* what);
  // Each command's synopsis ("get SECTION.FIELD"; one for each action of a
  // family of commands, "admin secure") and each global option with the
  // placeholder of its value ("--db FILE"), for the shell completion.
  static std::vector<std::string> CommandSynopses();
  static std::vector<std::string> OptionSynopses();
  // The commands that take --json, in the help's words ("policy" without
  // an action; monitor takes it too, writing one object a line).
  static std::vector<std::string> JsonCommands();
};
