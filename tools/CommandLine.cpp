/*
 * Turns the command line into an Invocation and builds the help texts from one table of commands.
 * Parse first sorts the tokens into command, arguments and options, then checks them against the
 * table entry of the command, since an option may stand before the command it belongs to. The same
 * table supplies the allowed argument counts, the general help, the help on one command and the
 * synopses, so a command's entry there serves all of them. Usage errors leave Parse as a thrown
 * ToolError, and the only state kept between calls is constant.
 */
#include "CommandLine.h"

#include <cstring>
#include <iterator>

#include "ToolError.h"
#include "ValueText.h"

namespace {

// One row of the command table. The synopsis begins with the command's own name, because the help
// prints it directly after the program name or the indent.
struct CommandSpec {
  const char* name;
  const char* synopsis;
  const char* summary;
  // Must end with a newline: CommandHelp adds just one more to get the blank line before the
  // options.
  const char* details;
  // Both bounds are inclusive and count neither the command itself nor options and their values.
  // So import-default has 1 and 1: FILE counts, while --version N and --check do not.
  std::size_t minArguments;
  std::size_t maxArguments;
};

// Converting -1 to the unsigned size_t gives its largest value, so the "too many" test in Parse
// can never be true for such a command.
constexpr std::size_t kAny = static_cast<std::size_t>(-1);

// The order here is the order of the commands in the help and in CommandSynopses. A name missing
// from this table is refused by Parse as an unknown command.
const CommandSpec kCommands[] = {
    {"show", "show", "print the stored settings document as JSON",
     "Loads the user's settings (a first login stores the defaults) and prints the\n"
     "stored document as JSON, as other plugins get it. A legacy XML document is\n"
     "printed in its converted form.\n",
     0, 0},
    {"get", "get SECTION.FIELD", "print one value of the loaded settings",
     "Loads the user's settings and prints one field of the current record, e.g.\n"
     "  localconfig get Video.PreviewWndSplitNum\n"
     "bool prints as true/false, int in decimal, text as it stands. The alarm\n"
     "tables print one entry per line: Alarm.MapFlashInfo as CATEGORY:FLASH,\n"
     "Alarm.AlarmTypeInfo as the table of 'alarm-types'.\n",
     1, 1},
    {"set", "set SECTION.FIELD=VALUE...", "change fields, save, print the notifications",
     "Loads the user's settings, changes the fields given, saves, and prints each\n"
     "change kind that an observer registered on the sections received, one line\n"
     "each, e.g. 'Video kind 10'. A field set to its current value changes nothing\n"
     "and prints nothing. Values are checked before anything is changed:\n"
     "bool takes true, false, 1 or 0; int a decimal 32-bit number; text anything.\n"
     "The alarm tables cannot be set.\n",
     1, kAny},
    {"list", "list [SECTION]", "list fields with type, current and default value",
     "Loads the user's settings and prints every field of every section, or of the\n"
     "one section given, with its type and its current and default value. Texts\n"
     "are shown in double quotes, tables summed up on one line.\n",
     0, 1},
    {"reset", "reset", "put every section back to its defaults and save",
     "Loads the user's settings, puts every section back to its built-in defaults\n"
     "and saves them. Observers are told nothing about a reset.\n",
     0, 0},
    {"import-default", "import-default FILE --version N [--check]",
     "import a default configuration, then load",
     "Makes the JSON document in FILE (- for standard input) the default record of\n"
     "every section, under version N, then loads the user's settings. With --check\n"
     "a stored document older than version N (or none at all) is replaced by the\n"
     "imported defaults; without it only a user with nothing stored gets them. The\n"
     "defaults last for this run only; what is stored stays. A file that is not a\n"
     "JSON object is refused and nothing changes.\n",
     1, 1},
    {"export", "export [FILE]", "print the JSON of the current records",
     "Loads the user's settings and writes the JSON text of the six current records\n"
     "to FILE, or to standard output (also for -). Unlike a stored document it holds\n"
     "no version and no alarm schedule: it is no backup (dump is).\n",
     0, 1},
    {"dump", "dump [FILE]", "print the stored document exactly as stored",
     "Writes the user's stored document, byte for byte, to FILE or to standard\n"
     "output (also for -). The database is opened for reading only; nothing is\n"
     "loaded, changed or created. Fails when the database does not exist or holds\n"
     "nothing for the user.\n",
     0, 1},
    {"load", "load FILE", "store a JSON or legacy XML document, load and save it",
     "Stores the document in FILE (- for standard input), a JSON object or a legacy\n"
     "XML document, as the user's settings, loads it, and saves it again, so that an\n"
     "XML document is stored back as JSON. A text is XML when its first character\n"
     "other than white space is '<'. A file that is neither is refused, with where\n"
     "it fails to parse, and nothing changes.\n",
     1, 1},
    {"alarm-types", "alarm-types", "print the per-alarm-type table of the data directory",
     "Reads AlarmTypeInfo.xml of the data directory and prints one line per alarm\n"
     "type: id, name, play mode, map flash and the three sound settings.\n",
     0, 0},
    {"monitor", "monitor [SECTION...] [--count N]",
     "print the changes other processes store, as they come",
     "Loads the user's settings, watches the sections given (or all), and each\n"
     "time another process or workstation stores the user's settings loads them\n"
     "again and prints each change kind its observers receive, one line each, as\n"
     "'set' does ('Video kind 10'). Runs until SIGINT or SIGTERM (exit status 0),\n"
     "or with --count N until N lines are printed. A PostgreSQL database tells of\n"
     "a change when it is stored; a SQLite file is looked at 20 times a second.\n",
     0, kAny},
};

// Matches the whole name, case included. The pointer refers to the static table, so it stays valid
// and must not be freed; null means there is no such command, which is also the result for an
// empty name.
const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& spec : kCommands) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// Plain text that both help functions print; the parser does not read it. A new option with a
// value also needs its branch in ValueOption, and a place in kOptionSynopses if completion should
// offer it.
const char kOptionsHelp[] =
    "Options:\n"
    "  --data-dir DIR  local data directory: alarm type files, fallback record and\n"
    "                  picture folders (default $XDG_DATA_HOME/localconfig, else\n"
    "                  ~/.local/share/localconfig; created if missing)\n"
    "  --db FILE|URI   settings database: a SQLite file (SQLite's :memory: and file:\n"
    "                  URIs are not taken), or a PostgreSQL database named by a URI\n"
    "                  postgresql://[USER[:PASSWORD]@]HOST[:PORT]/DB\n"
    "                  (default $LOCALCONFIG_DB, else DATA_DIR/localconfig.db)\n"
    "  --user NAME     whose settings (default: the login name)\n"
    "  --server ADDR   the server that user logs in to (default: localhost)\n"
    "  --log FILE      the plugin's log (default DATA_DIR/localconfig.log)\n"
    "  --plugin FILE   the plugin library to load (default: the one installed\n"
    "                  with this tool; a name without '/' is in the current folder)\n"
    "  --help          help on the tool, or on the command given\n"
    "  --version       the tool's version (import-default: --version N)\n";

// The global options as the help names them; the completion offers these.
const char* const kOptionSynopses[] = {"--data-dir DIR", "--db FILE",     "--user NAME",
                                       "--server ADDR",  "--log FILE",    "--plugin FILE",
                                       "--help",         "--version"};

const char kTrailerHelp[] =
    "Sections: General, Video, FileStorage, Alarm, Key, TvWall; fields are named\n"
    "as in the records ('localconfig list' shows them all).\n"
    "Exit status: 0 success, 1 an operation was refused or failed, 2 usage error.\n";

// The global options that take a value, and where each goes.
std::string* ValueOption(Invocation& invocation, const std::string& name) {
  // The pointer returned leads into the caller's Invocation, so Parse stores the value through it
  // without knowing which option it was. An option given twice keeps its last value.
  if (name == "--data-dir") return &invocation.dataDir;
  if (name == "--db") return &invocation.database;
  if (name == "--user") return &invocation.user;
  if (name == "--server") return &invocation.server;
  if (name == "--log") return &invocation.log;
  if (name == "--plugin") return &invocation.plugin;
  // Accepted here, though neither the options help nor kOptionSynopses lists it.
  if (name == "--names") return &invocation.names;
  // Null does not yet mean an unknown option: Parse handles --version and --count itself, as their
  // texts must be checked as numbers later.
  return nullptr;
}

}  // namespace

Invocation CommandLine::Parse(int argc, const char* const* argv) {
  Invocation invocation;
  bool optionsEnded = false;
  std::string versionText;
  bool versionGiven = false;
  std::string countText;
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
    // A lone "-" has size 1 and so counts as an argument, which lets "load -" name standard input.
    // After "--" every token is an argument, even one that begins with a dash.
    const bool isOption = !optionsEnded && token.size() > 1 && token[0] == '-';
    if (!isOption) {
      if (invocation.command.empty()) {
        invocation.command = token;
      } else {
        invocation.arguments.push_back(token);
      }
      continue;
    }
    if (token == "--") {
      optionsEnded = true;
      continue;
    }
    if (token == "--help" || token == "-h") {
      invocation.help = true;
      continue;
    }
    if (token == "--check") {
      invocation.checkVersion = true;
      continue;
    }
    const std::size_t equals = token.find('=');
    const std::string name = token.substr(0, equals);
    std::string* target = ValueOption(invocation, name);
    if (target == nullptr && name != "--version" && name != "--count") {
      throw ToolError::Usage("unknown option '" + name + "'");
    }
    // --version asks for the tool's version, except where import-default
    // takes it with a number: followed by a whole number, or anywhere after
    // import-default was named, it is that option.
    if (name == "--version" && equals == std::string::npos) {
      std::int64_t number = 0;
      const bool numberFollows = i + 1 < argc && ParseInt64Text(argv[i + 1], number);
      // After import-default a missing number does not end here: the next token is taken as the
      // value, and the check after the loop reports it. For example "import-default f --version x"
      // fails with "takes a whole number, not 'x'" instead of showing the tool's version.
      if (!numberFollows && invocation.command != "import-default") {
        invocation.showVersion = true;
        continue;
      }
    }
    std::string value;
    if (equals != std::string::npos) {
      value = token.substr(equals + 1);
    } else if (i + 1 < argc) {
      // Advancing i consumes the value, so the loop does not see it again as a command or
      // argument. The next token is taken whatever it looks like, even with a leading dash.
      value = argv[++i];
    } else {
      throw ToolError::Usage("option " + name + " needs a value");
    }
    // Refusing empty values lets an empty string stand for "not given", as the test of
    // invocation.names below relies on.
    if (value.empty()) throw ToolError::Usage("option " + name + " needs a non-empty value");
    if (target) {
      *target = value;
    } else if (name == "--count") {
      // Kept as text until the command is known, so that a misplaced --count is reported as such
      // before its number is looked at.
      countText = value;
      invocation.hasCount = true;
    } else {
      versionText = value;
      versionGiven = true;
    }
  }

  const CommandSpec* spec = nullptr;
  if (!invocation.command.empty()) {
    // Looked up before the early return for help, so "nosuch --help" is still an error.
    spec = FindCommand(invocation.command);
    if (spec == nullptr) throw ToolError::Usage("unknown command '" + invocation.command + "'");
  }
  // These requests skip the remaining checks, so "set --help" works without arguments. An
  // Invocation returned here may have hasCount set while count was never parsed.
  if (invocation.help || invocation.showVersion || !invocation.names.empty()) return invocation;
  // Past this line spec is not null, which the argument count check below depends on.
  if (spec == nullptr) throw ToolError::Usage("no command given");

  const bool importing = invocation.command == "import-default";
  // When both options are given to another command, the message names --version.
  if (!importing && (versionGiven || invocation.checkVersion)) {
    throw ToolError::Usage(std::string("option ") + (versionGiven ? "--version" : "--check") +
                           " belongs to import-default only");
  }
  if (importing) {
    if (!versionGiven) throw ToolError::Usage("import-default needs --version N");
    if (!ParseInt64Text(versionText, invocation.version)) {
      throw ToolError::Usage("--version takes a whole number, not '" + versionText + "'");
    }
    invocation.hasVersion = true;
  }
  if (invocation.hasCount) {
    if (invocation.command != "monitor") {
      throw ToolError::Usage("option --count belongs to monitor only");
    }
    // The parse comes first in the condition, so count is compared only once it holds a number;
    // "0" is a number but still refused.
    if (!ParseInt64Text(countText, invocation.count) || invocation.count < 1) {
      throw ToolError::Usage("--count takes a whole number from 1 up, not '" + countText + "'");
    }
  }
  const std::size_t count = invocation.arguments.size();
  // For example "get" needs exactly one argument: none gives "too few", two give "too many".
  if (count < spec->minArguments || count > spec->maxArguments) {
    throw ToolError::Usage(std::string(count < spec->minArguments ? "too few" : "too many") +
                           " arguments for " + spec->name + "; usage: localconfig " +
                           spec->synopsis);
  }
  return invocation;
}

std::string CommandLine::ToolHelp() {
  std::string text =
      "Usage: localconfig [OPTIONS] COMMAND [ARGUMENTS]\n"
      "\n"
      "Reads and changes a user's local settings, kept in a SQLite database file or\n"
      "a PostgreSQL database that workstations share, through the LocalConfigLogical\n"
      "plugin, loaded as the client loads it.\n"
      "\n"
      "Commands:\n";
  for (const CommandSpec& spec : kCommands) {
    std::string line = std::string("  ") + spec.synopsis;
    // Summaries start at column 30. A synopsis of up to 27 characters, 29 with the indent, is
    // padded and keeps at least one space before its summary; a longer one, such as that of
    // import-default, puts the summary on the next line, indented by 30 spaces.
    if (line.size() < 30) {
      line.resize(30, ' ');
    } else {
      line += "\n" + std::string(30, ' ');
    }
    text += line + spec.summary + "\n";
  }
  text += "\n";
  text += kOptionsHelp;
  text += "\n";
  text += kTrailerHelp;
  text += "'localconfig COMMAND --help' tells more about one command.\n";
  return text;
}

std::string CommandLine::CommandHelp(const std::string& command) {
  const CommandSpec* spec = FindCommand(command);
  // An unknown or empty command name gets the general help instead of an error.
  if (spec == nullptr) return ToolHelp();
  return std::string("Usage: localconfig [OPTIONS] ") + spec->synopsis + "\n\n" + spec->details +
         "\n" + kOptionsHelp + "\n" + kTrailerHelp;
}

std::vector<std::string> CommandLine::CommandSynopses() {
  std::vector<std::string> synopses;
  for (const CommandSpec& spec : kCommands) synopses.emplace_back(spec.synopsis);
  return synopses;
}

std::vector<std::string> CommandLine::OptionSynopses() {
  // std::begin and std::end take the length from the array itself, so a new entry needs no count
  // to be updated.
  return std::vector<std::string>(std::begin(kOptionSynopses), std::end(kOptionSynopses));
}
