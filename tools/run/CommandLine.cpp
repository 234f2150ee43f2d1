#include "CommandLine.h"

#include <cstring>
#include <iterator>

#include "ToolError.h"
#include "ValueText.h"

namespace {

struct CommandSpec {
  const char* name;
  const char* synopsis;
  const char* summary;
  const char* details;
  std::size_t minArguments;
  std::size_t maxArguments;
  // Changes the stored settings: refused while a shared database cannot be
  // reached, unless --offline keeps the change on this workstation.
  bool writes = false;
  // A family of commands ("admin secure"): the first argument names one of
  // these, which has its own synopsis, help and number of arguments (those
  // after its name).
  const CommandSpec* actions = nullptr;
  std::size_t actionCount = 0;
};

constexpr std::size_t kAny = static_cast<std::size_t>(-1);

// The site administrator's commands, on a database that the workstations of
// a site share; each one's work is LocalConfigTool's (see its Admin).
const CommandSpec kAdminCommands[] = {
    {"secure", "admin secure", "keep each operator to their own settings (row-level security)",
     "Turns on row-level security on every table of a user's rows (local_config,\n"
     "local_config_revision, local_config_merge), with one policy each, so that a\n"
     "database role reads and writes only the settings, and the history, of the\n"
     "user of its own name (--user): where every operator's workstation connects\n"
     "as a role of the operator's name, none reads or changes another's. The\n"
     "tables' owner, the site administrator's role, is not bound and still reads\n"
     "everyone's. Runs the statements of the script localconfig-secure.sql that\n"
     "comes with the package, in one transaction; run again it leaves the same.\n"
     "Prints what it did. Needs the tables' owner: another role is refused.\n",
     0, 0},
};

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
    {"set", "set SECTION.FIELD=VALUE... [--offline]", "change fields, save, print the notifications",
     "Loads the user's settings, changes the fields given, saves, and prints each\n"
     "change kind that an observer registered on the sections received, one line\n"
     "each, e.g. 'Video kind 10'. A field set to its current value changes nothing\n"
     "and prints nothing. Values are checked before anything is changed:\n"
     "bool takes true, false, 1 or 0; int a decimal 32-bit number; text anything.\n"
     "The alarm tables cannot be set.\n",
     1, kAny, true},
    {"list", "list [SECTION]", "list fields with type, current and default value",
     "Loads the user's settings and prints every field of every section, or of the\n"
     "one section given, with its type and its current and default value. Texts\n"
     "are shown in double quotes, tables summed up on one line. A field kept per\n"
     "workstation (see 'scope') has '(workstation)' after its type.\n",
     0, 1},
    {"reset", "reset [--offline]", "put every section back to its defaults and save",
     "Loads the user's settings, puts every section back to its built-in defaults\n"
     "and saves them. Observers are told nothing about a reset.\n",
     0, 0, true},
    {"import-default", "import-default FILE --version N [--check] [--offline]",
     "import a default configuration, then load",
     "Makes the JSON document in FILE (- for standard input) the default record of\n"
     "every section, under version N, then loads the user's settings. With --check\n"
     "a stored document older than version N (or none at all) is replaced by the\n"
     "imported defaults; without it only a user with nothing stored gets them. The\n"
     "defaults last for this run only; what is stored stays. A file that is not a\n"
     "JSON object is refused and nothing changes.\n",
     1, 1, true},
    {"export", "export [FILE]", "print the JSON of the current records",
     "Loads the user's settings and writes the JSON text of the six current records\n"
     "to FILE, or to standard output (also for -). Unlike a stored document it holds\n"
     "no version and no alarm schedule: it is no backup (dump is).\n",
     0, 1},
    {"dump", "dump [FILE] [--revision N]", "print the stored document as this workstation reads it",
     "Writes the user's stored document, as the plugin at this workstation reads it\n"
     "(its own values of the fields kept per workstation, see 'scope'), to FILE or\n"
     "to standard output (also for -); with --revision N, revision N of it (see\n"
     "'history'). Loaded again at the same workstation it gives back its folders.\n"
     "The database is opened for reading only; nothing is loaded, changed or\n"
     "created. Fails when the database does not exist or holds nothing for the\n"
     "user, or there is no revision N.\n",
     0, 1},
    {"load", "load FILE [--offline]", "store a JSON or legacy XML document, load and save it",
     "Stores the document in FILE (- for standard input), a JSON object or a legacy\n"
     "XML document, as the user's settings, loads it, and saves it again, so that an\n"
     "XML document is stored back as JSON. A text is XML when its first character\n"
     "other than white space is '<'. A file that is neither is refused, with where\n"
     "it fails to parse, and nothing changes. What 'check' finds in FILE is printed\n"
     "on standard error first.\n",
     1, 1, true},
    {"check", "check [FILE]", "name what the plugin reads differently from a document",
     "Reads FILE (- for standard input; a settings document or a default\n"
     "configuration), or without it the user's stored document, as the plugin reads\n"
     "it, and prints one line for each key that the plugin reads otherwise than the\n"
     "text says: a key missing from a group, a key or group that nothing reads (with\n"
     "the known name nearest in spelling), a value that is converted or mapped to\n"
     "another, a storage path that is replaced by the fallback. Exit status 0 when\n"
     "the plugin reads the text as written, 1 when anything is found. Nothing is\n"
     "stored.\n",
     0, 1},
    {"history", "history [--keep N]", "list the stored revisions of the settings",
     "Prints one line per revision of the user's document, newest (the current\n"
     "document) first: its number, when it was stored (UTC), its size in bytes and\n"
     "the fields it changed against the revision before it ('SECTION.FIELD [WS]' for\n"
     "a value of workstation WS, see 'scope'), or 'unreadable' for a\n"
     "document the plugin cannot read. With --keep N the database keeps the N\n"
     "newest revisions of every user besides the current document (100 unless\n"
     "changed), and older ones are dropped at once.\n",
     0, 0},
    {"diff", "diff [A [B]]", "print the fields that differ between two revisions",
     "Prints 'SECTION.FIELD OLD -> NEW' for each field whose value differs between\n"
     "revisions A and B; with A alone between A and the current document; without\n"
     "them between the revision before the current one and the current one. A value\n"
     "that a workstation keeps of its own is named 'SECTION.FIELD [WS]'.\n",
     0, 2},
    {"restore", "restore N [--offline]", "store revision N again, as load stores a file",
     "Stores revision N of the user's document the way 'load' stores a file: the\n"
     "plugin loads it and saves it, so a legacy XML revision is stored back as JSON.\n"
     "Of the fields kept per workstation it changes this workstation's values only.\n"
     "The restore is a new revision, so it can be undone. A revision the plugin\n"
     "cannot read is refused; 'dump --revision N' gives its text.\n",
     1, 1, true},
    {"scope", "scope [SECTION.FIELD=SCOPE...]",
     "list or change the fields kept per workstation",
     "Without arguments prints each field whose value the database keeps per\n"
     "workstation, one SECTION.FIELD a line: fields that name things of one machine,\n"
     "by default FileStorage.strRecPath and FileStorage.strPath. SCOPE is\n"
     "'workstation' or 'roaming'. Each workstation\n"
     "(--workstation) then reads and stores its own value, and one without a value\n"
     "of its own gets the field's default. SECTION.FIELD=workstation makes a field\n"
     "one of them, every workstation starting from its roaming value;\n"
     "SECTION.FIELD=roaming makes it follow the operator again, with the value of\n"
     "the workstation that moves it, for every user. A setting of the database.\n",
     0, kAny},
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
     "a change when it is stored; a SQLite file is looked at 20 times a second.\n"
     "A lost connection (a server restart, a dropped network) is said once on\n"
     "standard error and mended: it tries again after 0.1 s, doubling up to every\n"
     "5 s, and once reconnected loads once, printing what was stored meanwhile.\n"
     "Exit status 1 only where reconnecting cannot mend it: credentials refused,\n"
     "the database or its tables gone, a schema newer than it knows.\n",
     0, kAny},
    {"sync", "sync", "send the changes kept on this workstation to the server",
     "Sends to the shared database what this workstation kept while the server\n"
     "could not be reached (a change saved by the client, or by a writing command\n"
     "given --offline). Where the server's document changed meanwhile the two are\n"
     "merged field by field: a field changed on one side takes that side's value,\n"
     "one changed on both sides the later change, and each such field is named\n"
     "with the value kept and the revision that holds the other. Exit status 0 when\n"
     "sent or when nothing was pending, 1 when the server still cannot be reached.\n",
     0, 0},
    {"status", "status", "print the store, whether it answers, and this workstation's copy",
     "Prints the settings store, whether its server answers (and why not), this\n"
     "workstation's name, the revision and time of this workstation's copy of the\n"
     "user's settings, and each change kept here and not yet sent. Changes nothing.\n",
     0, 0},
    {"admin", "admin ACTION", "the site administrator's commands on a shared database",
     "The commands of the site administrator's role, the owner of the settings\n"
     "tables of a PostgreSQL database that the workstations share: they change\n"
     "the database for every user. A role that may not (a workstations' role) is\n"
     "refused by the server, and nothing changes. ACTION is one of:\n",
     1, kAny, false, kAdminCommands, std::size(kAdminCommands)},
};

const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& spec : kCommands) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

const CommandSpec* FindAction(const CommandSpec& family, const std::string& name) {
  for (std::size_t i = 0; i < family.actionCount; ++i) {
    if (name == family.actions[i].name) return &family.actions[i];
  }
  return nullptr;
}

// "secure, policy": the actions of a family, for messages.
std::string ActionNames(const CommandSpec& family) {
  std::string names;
  for (std::size_t i = 0; i < family.actionCount; ++i) {
    names += std::string(names.empty() ? "" : ", ") + family.actions[i].name;
  }
  return names;
}

// The lines of the tool's help that name a command: each action of a family.
std::string CommandLines(const CommandSpec& spec) {
  if (spec.actions != nullptr) {
    std::string lines;
    for (std::size_t i = 0; i < spec.actionCount; ++i) lines += CommandLines(spec.actions[i]);
    return lines;
  }
  std::string line = std::string("  ") + spec.synopsis;
  if (line.size() < 30) {
    line.resize(30, ' ');
  } else {
    line += "\n" + std::string(30, ' ');
  }
  return line + spec.summary + "\n";
}

const char kOptionsHelp[] =
    "Options:\n"
    "  --data-dir DIR  local data directory: alarm type files, fallback record and\n"
    "                  picture folders (default $XDG_DATA_HOME/localconfig, else\n"
    "                  ~/.local/share/localconfig; created if missing)\n"
    "  --db FILE|URI   settings database: a SQLite file (SQLite's :memory: and file:\n"
    "                  URIs are not taken), or a PostgreSQL database named by a URI\n"
    "                  postgresql://[USER@]HOST[:PORT]/DB (or ?service=NAME); its\n"
    "                  password goes in ~/.pgpass, not on the command line\n"
    "                  (default $LOCALCONFIG_DB, else DATA_DIR/localconfig.db)\n"
    "  --user NAME     whose settings (default: the login name)\n"
    "  --server ADDR   the server that user logs in to (default: localhost)\n"
    "  --workstation NAME\n"
    "                  this workstation's name (default $LOCALCONFIG_WORKSTATION,\n"
    "                  else the host name)\n"
    "  --log FILE      the plugin's log (default DATA_DIR/localconfig.log)\n"
    "  --plugin FILE   the plugin library to load (default: the one installed\n"
    "                  with this tool; a name without '/' is in the current folder)\n"
    "  --help          help on the tool, or on the command given\n"
    "  --version       the tool's version (import-default: --version N)\n";

// The global options as the help names them; the completion offers these.
const char* const kOptionSynopses[] = {"--data-dir DIR", "--db FILE",     "--user NAME",
                                       "--server ADDR",  "--workstation NAME", "--log FILE",    "--plugin FILE",
                                       "--help",         "--version"};

// Options that take a value and belong to one command.
struct CommandOption {
  const char* name;
  const char* command;
};

const CommandOption kCommandOptions[] = {
    {"--version", "import-default"},
    {"--keep", "history"},
    {"--revision", "dump"},
    {"--count", "monitor"},
};

const CommandOption* FindCommandOption(const std::string& name) {
  for (const CommandOption& option : kCommandOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

const char kTrailerHelp[] =
    "Sections: General, Video, FileStorage, Alarm, Key, TvWall; fields are named\n"
    "as in the records ('localconfig list' shows them all).\n"
    "With --offline the commands that change the settings keep the change on this\n"
    "workstation while a shared database cannot be reached, to be sent when its\n"
    "server answers again (see sync).\n"
    "Exit status: 0 success, 1 an operation was refused or failed, 2 usage error.\n";

// The global options that take a value, and where each goes.
std::string* ValueOption(Invocation& invocation, const std::string& name) {
  if (name == "--data-dir") return &invocation.dataDir;
  if (name == "--db") return &invocation.database;
  if (name == "--user") return &invocation.user;
  if (name == "--server") return &invocation.server;
  if (name == "--workstation") return &invocation.workstation;
  if (name == "--log") return &invocation.log;
  if (name == "--plugin") return &invocation.plugin;
  if (name == "--names") return &invocation.names;
  return nullptr;
}

}  // namespace

Invocation CommandLine::Parse(int argc, const char* const* argv) {
  Invocation invocation;
  bool optionsEnded = false;
  // The values of the command options given, by name.
  std::vector<std::pair<const CommandOption*, std::string>> commandOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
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
    if (token == "--offline") {
      invocation.offline = true;
      continue;
    }
    const std::size_t equals = token.find('=');
    const std::string name = token.substr(0, equals);
    std::string* target = ValueOption(invocation, name);
    const CommandOption* commandOption = FindCommandOption(name);
    if (target == nullptr && commandOption == nullptr) {
      throw ToolError::Usage("unknown option '" + name + "'");
    }
    // --version asks for the tool's version, except where import-default
    // takes it with a number: followed by a whole number, or anywhere after
    // import-default was named, it is that option.
    if (name == "--version" && equals == std::string::npos) {
      std::int64_t number = 0;
      const bool numberFollows = i + 1 < argc && ParseInt64Text(argv[i + 1], number);
      if (!numberFollows && invocation.command != "import-default") {
        invocation.showVersion = true;
        continue;
      }
    }
    std::string value;
    if (equals != std::string::npos) {
      value = token.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      throw ToolError::Usage("option " + name + " needs a value");
    }
    if (value.empty()) throw ToolError::Usage("option " + name + " needs a non-empty value");
    if (target) {
      *target = value;
    } else {
      commandOptions.emplace_back(commandOption, value);
    }
  }

  const CommandSpec* spec = nullptr;
  if (!invocation.command.empty()) {
    spec = FindCommand(invocation.command);
    if (spec == nullptr) throw ToolError::Usage("unknown command '" + invocation.command + "'");
  }
  if (invocation.help || invocation.showVersion || !invocation.names.empty()) return invocation;
  if (spec == nullptr) throw ToolError::Usage("no command given");

  if (invocation.checkVersion && invocation.command != "import-default") {
    throw ToolError::Usage("option --check belongs to import-default only");
  }
  if (invocation.offline && !spec->writes) {
    std::string writers;
    for (const CommandSpec& command : kCommands) {
      if (command.writes) writers += std::string(writers.empty() ? "" : ", ") + command.name;
    }
    throw ToolError::Usage("option --offline belongs to the commands that change the settings (" +
                           writers + ") only");
  }
  for (const auto& option : commandOptions) {
    const std::string name = option.first->name;
    const std::string& text = option.second;
    if (invocation.command != option.first->command) {
      throw ToolError::Usage("option " + name + " belongs to " + option.first->command + " only");
    }
    if (name == "--version") {
      if (!ParseInt64Text(text, invocation.version)) {
        throw ToolError::Usage("--version takes a whole number, not '" + text + "'");
      }
      invocation.hasVersion = true;
    } else if (name == "--keep") {
      std::int32_t keep = 0;
      if (!ParseInt32Text(text, keep) || keep < 0) {
        throw ToolError::Usage("--keep takes a whole number from 0 to 2147483647, not '" + text +
                               "'");
      }
      invocation.keep = keep;
      invocation.hasKeep = true;
    } else if (name == "--count") {
      if (!ParseInt64Text(text, invocation.count) || invocation.count < 1) {
        throw ToolError::Usage("--count takes a whole number from 1 up, not '" + text + "'");
      }
      invocation.hasCount = true;
    } else {
      invocation.revision = RevisionNumber(text, "--revision");
      invocation.hasRevision = true;
    }
  }
  if (invocation.command == "import-default" && !invocation.hasVersion) {
    throw ToolError::Usage("import-default needs --version N");
  }
  if (spec->actions != nullptr) {
    // The action's own arguments follow its name.
    if (invocation.arguments.empty()) {
      throw ToolError::Usage(std::string(spec->name) + " needs an action: " +
                             ActionNames(*spec) + "; usage: localconfig " + spec->synopsis);
    }
    const CommandSpec* action = FindAction(*spec, invocation.arguments[0]);
    if (action == nullptr) {
      throw ToolError::Usage("unknown " + std::string(spec->name) + " action '" +
                             invocation.arguments[0] + "'; " + spec->name +
                             " takes: " + ActionNames(*spec));
    }
    const std::size_t count = invocation.arguments.size() - 1;
    if (count < action->minArguments || count > action->maxArguments) {
      throw ToolError::Usage(std::string(count < action->minArguments ? "too few" : "too many") +
                             " arguments for " + action->synopsis + "; usage: localconfig " +
                             action->synopsis);
    }
    return invocation;
  }
  const std::size_t count = invocation.arguments.size();
  if (count < spec->minArguments || count > spec->maxArguments) {
    throw ToolError::Usage(std::string(count < spec->minArguments ? "too few" : "too many") +
                           " arguments for " + spec->name + "; usage: localconfig " +
                           spec->synopsis);
  }
  return invocation;
}

bool CommandLine::Writes(const std::string& command) {
  const CommandSpec* spec = FindCommand(command);
  return spec != nullptr && spec->writes;
}

std::int64_t CommandLine::RevisionNumber(const std::string& text, const char* what) {
  std::int64_t number = 0;
  if (!ParseInt64Text(text, number) || number < 1) {
    throw ToolError::Usage(std::string(what) +
                           " takes a revision number (a whole number from 1), not '" + text + "'");
  }
  return number;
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
  for (const CommandSpec& spec : kCommands) text += CommandLines(spec);
  text += "\n";
  text += kOptionsHelp;
  text += "\n";
  text += kTrailerHelp;
  text += "'localconfig COMMAND --help' tells more about one command.\n";
  return text;
}

std::string CommandLine::CommandHelp(const std::string& command) {
  const CommandSpec* spec = FindCommand(command);
  if (spec == nullptr) return ToolHelp();
  std::string details = spec->details;
  for (std::size_t i = 0; i < spec->actionCount; ++i) {
    const CommandSpec& action = spec->actions[i];
    details += std::string("\n  ") + action.synopsis + "\n";
    // Each line of the action's help indented under its synopsis.
    for (const char* line = action.details; *line != '\0';) {
      const char* end = std::strchr(line, '\n');
      if (end == nullptr) end = line + std::strlen(line);
      details += "    " + std::string(line, end) + "\n";
      line = *end == '\n' ? end + 1 : end;
    }
  }
  return std::string("Usage: localconfig [OPTIONS] ") + spec->synopsis + "\n\n" + details +
         "\n" + kOptionsHelp + "\n" + kTrailerHelp;
}

std::vector<std::string> CommandLine::CommandSynopses() {
  std::vector<std::string> synopses;
  for (const CommandSpec& spec : kCommands) {
    // A family's synopsis is each of its actions' ("admin secure").
    if (spec.actions == nullptr) synopses.emplace_back(spec.synopsis);
    for (std::size_t i = 0; i < spec.actionCount; ++i) {
      synopses.emplace_back(spec.actions[i].synopsis);
    }
  }
  return synopses;
}

std::vector<std::string> CommandLine::OptionSynopses() {
  return std::vector<std::string>(std::begin(kOptionSynopses), std::end(kOptionSynopses));
}
