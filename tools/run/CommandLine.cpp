/*
 * Turns the tool's argument vector into an Invocation and builds the help and completion texts
 * from the same command table. Parse first walks the tokens in one pass, storing flags and global
 * options at once and setting aside options that belong to one command, because the command may
 * come after them. It then looks up the command and checks every combination against it, throwing
 * a usage ToolError at the first mismatch. The help functions and the synopsis lists walk the
 * table and the fixed texts here, and Parse reads some of the same tables, so accepted options and
 * documented ones have to be kept in step by hand.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "CommandTable.h"
#include "ToolError.h"
#include "ValueText.h"

namespace {

// "secure, policy": the actions of a family, for messages.
std::string ActionNames(const Command& family) {
  // The separator depends on whether anything has been added yet, so a family without actions
  // gives an empty string and a single action gives no comma.
  std::string names;
  for (const Command& action : CommandTable::Actions(family)) {
    names += std::string(names.empty() ? "" : ", ") + action.name;
  }
  return names;
}

// The lines of the tool's help that name a command: each action of a family.
std::string CommandLines(const Command& spec) {
  // A family is printed as its actions. One that also runs without an action gets a line of its
  // own first, made from a copy whose actions are cleared: the recursive call then takes the plain
  // path below, where passing the family itself would recurse without end.
  if (spec.actions != nullptr) {
    std::string lines;
    if (spec.run != nullptr) {
      Command own = spec;
      own.actions = nullptr;
      lines += CommandLines(own);
    }
    for (const Command& action : CommandTable::Actions(spec)) lines += CommandLines(action);
    return lines;
  }
  std::string line = std::string("  ") + spec.synopsis;
  // Summaries start at column 30. A synopsis of 27 characters makes 29 with its indent and is
  // padded by one space; one of 28 already fills the column, so its summary moves to the next
  // line, indented by 30 spaces. At least one space thus always parts the two.
  if (line.size() < 30) {
    line.resize(30, ' ');
  } else {
    line += "\n" + std::string(30, ' ');
  }
  return line + spec.summary + "\n";
}

// Fixed text that Parse does not consult: a new option or a changed default has to be written here
// as well, and in kOptionSynopses for the completion. The commands named under --json repeat
// kJsonCommands in the same way.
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
    "  --all-users     run get, list, check, diff, set, reset or import-default for\n"
    "                  every stored user (see 'users'), each as a run of its own\n"
    "                  with that\n"
    "                  --user and --server: get prints 'USER SERVER VALUE' lines,\n"
    "                  the others a block each under a line 'USER SERVER'; not\n"
    "                  with --user or --server\n"
    "  --json          list, users, history, diff, policy (no ACTION) and check\n"
    "                  write one JSON object in place of their text; monitor one\n"
    "                  object a line (values as 'get' prints them, times as\n"
    "                  'history' prints them)\n"
    "  --help          help on the tool, or on the command given\n"
    "  --version       the tool's version (import-default: --version N)\n";

// The global options as the help names them; the completion offers these.
const char* const kOptionSynopses[] = {"--data-dir DIR", "--db FILE",     "--user NAME",
                                       "--server ADDR",  "--workstation NAME", "--log FILE",    "--plugin FILE",
                                       "--all-users",    "--json",         "--help",
                                       "--version"};

// The commands that write one JSON object with --json; monitor writes one a
// line, and is named apart in the help.
const char* const kJsonCommands[] = {"list", "users", "history", "diff", "policy", "check"};

// Options that take a value and belong to one command.
struct CommandOption {
  // Spelled with its leading dashes, as it is typed, since it is compared with the token up to any
  // '='.
  const char* name;
  // The single command that takes the option; Parse refuses the option with any other command.
  const char* command;
};

// A name added here also needs its own branch where Parse reads the collected options: the last
// branch there takes whatever is left as --revision and would read the new value as a revision
// number.
const CommandOption kCommandOptions[] = {
    {"--version", "import-default"},
    {"--keep", "history"},
    {"--revision", "dump"},
    {"--count", "monitor"},
    {"--listen", "serve"},
    {"--token-file", "serve"},
    {"--origin", "serve"},
    {"--expect", "set"},
};

// Matches the whole name, so abbreviations are not recognised. The pointer goes into the static
// table and stays valid for the whole run, which lets Parse keep it beside the value; null means
// that no command owns the name.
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
  // The result points into the caller's invocation, so Parse stores through it without knowing
  // which field it is. Null says only that this is no global option with a value; the name may
  // still be a command option.
  if (name == "--data-dir") return &invocation.dataDir;
  if (name == "--db") return &invocation.database;
  if (name == "--user") return &invocation.user;
  if (name == "--server") return &invocation.server;
  if (name == "--workstation") return &invocation.workstation;
  if (name == "--log") return &invocation.log;
  if (name == "--plugin") return &invocation.plugin;
  // Accepted like the others but absent from the help texts. A non-empty value makes Parse return
  // early, as --help does, and main then prints a list of names in place of running a command.
  if (name == "--names") return &invocation.names;
  return nullptr;
}

}  // namespace

// Options may stand before or after the command, so nothing that depends on the command is judged
// until every token has been read. The result holds what was given, with empty strings and unset
// flags for what was not; defaults are not filled in here.
Invocation CommandLine::Parse(int argc, const char* const* argv) {
  Invocation invocation;
  bool optionsEnded = false;
  // The values of the command options given, by name.
  std::vector<std::pair<const CommandOption*, std::string>> commandOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
    // A lone "-" is too short to be an option and counts as an argument. After "--" nothing is an
    // option any more, so a second "--" is an argument too.
    const bool isOption = !optionsEnded && token.size() > 1 && token[0] == '-';
    if (!isOption) {
      // The first token that is no option names the command, even when it comes after "--"; later
      // ones are its arguments, in order.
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
    if (token == "--policy") {
      invocation.policyFile = true;
      continue;
    }
    if (token == "--offline") {
      invocation.offline = true;
      continue;
    }
    if (token == "--all-users") {
      invocation.allUsers = true;
      continue;
    }
    if (token == "--json") {
      invocation.json = true;
      continue;
    }
    // The flags above are compared as whole tokens, so "--json=x" gets as far as this and is
    // refused as unknown option '--json'. Without an '=' the position is npos, and substr then
    // gives the whole token as the name.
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
      // For example, "--version 3 import-default" keeps 3 for the command named later, while
      // "--version list" shows the tool's version. "import-default --version x" goes on as the
      // command's option, and x is refused when the number is read below. With "--version=3" this
      // test is skipped altogether.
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
      // Advancing the index keeps the value from being read again as a command or argument. The
      // next token is taken whatever it looks like: "--log --json" names a log file "--json" and
      // does not turn JSON on.
      value = argv[++i];
    } else {
      throw ToolError::Usage("option " + name + " needs a value");
    }
    // Because empty values stop here, an empty string in the invocation reliably means that the
    // option was not given; the checks of names, user and server below depend on that.
    if (value.empty()) throw ToolError::Usage("option " + name + " needs a non-empty value");
    // A global option given twice keeps its last value. Command options are all kept in the order
    // given, so --expect and --origin can add up.
    if (target) {
      *target = value;
    } else {
      commandOptions.emplace_back(commandOption, value);
    }
  }

  const Command* spec = nullptr;
  if (!invocation.command.empty()) {
    // The lookup comes before the early return for help, so "--help" with a misspelt command is a
    // usage error and does not fall back to the general help.
    spec = CommandTable::Find(invocation.command);
    if (spec == nullptr) throw ToolError::Usage("unknown command '" + invocation.command + "'");
  }
  // These requests run no command, so the checks below would only get in their way:
  // "import-default --help" has to work without --version N. The command may be empty from here
  // back to main, which tests for that.
  if (invocation.help || invocation.showVersion || !invocation.names.empty()) return invocation;
  if (spec == nullptr) throw ToolError::Usage("no command given");

  if (invocation.checkVersion && invocation.command != "import-default") {
    throw ToolError::Usage("option --check belongs to import-default only");
  }
  if (invocation.policyFile &&
      (invocation.command != "check" || invocation.arguments.empty() || invocation.allUsers)) {
    throw ToolError::Usage("option --policy belongs to check FILE only");
  }
  if (invocation.json) {
    // Both --json exceptions need more than the command's name: policy takes it only without an
    // action, and history only without --keep. The latter is looked up among the collected options
    // because invocation.hasKeep is not set until the loop further down.
    const std::vector<std::string> takers = JsonCommands();
    const bool policyAction = invocation.command == "policy" && !invocation.arguments.empty();
    // history --keep changes a setting of the database: nothing to list.
    const bool historyKeep =
        std::any_of(commandOptions.begin(), commandOptions.end(),
                    [](const auto& option) { return std::string(option.first->name) == "--keep"; });
    const bool taken = invocation.command == "monitor" ||
                       std::find(takers.begin(), takers.end(), invocation.command) != takers.end();
    if (!taken || policyAction || historyKeep) {
      std::string names;
      for (std::size_t i = 0; i < takers.size(); ++i) {
        // Joins the names as a sentence would: a comma between them and " and " before the last,
        // giving "list, users, history, diff, policy and check".
        names += (i == 0 ? "" : i + 1 == takers.size() ? " and " : ", ") + takers[i];
      }
      throw ToolError::Usage("--json goes with " + names);
    }
    if (invocation.allUsers) {
      throw ToolError::Usage("--json answers for one user; it takes no --all-users");
    }
  }
  // The command's needs are bit flags. The refusal builds its list of commands from the same flag,
  // so the message follows the table when a command gains or loses it.
  if (invocation.offline && (spec->needs & kChangesSettings) == 0) {
    std::string writers;
    for (const Command& command : CommandTable::All()) {
      if ((command.needs & kChangesSettings) == 0) continue;
      writers += std::string(writers.empty() ? "" : ", ") + command.name;
    }
    throw ToolError::Usage("option --offline belongs to the commands that change the settings (" +
                           writers + ") only");
  }
  if (invocation.allUsers) {
    if ((spec->needs & kAllUsers) == 0) {
      std::string takers;
      for (const Command& command : CommandTable::All()) {
        if ((command.needs & kAllUsers) == 0) continue;
        takers += std::string(takers.empty() ? "" : ", ") + command.name;
      }
      throw ToolError::Usage("option --all-users belongs to " + takers + " only");
    }
    // The run for each stored key sets both names itself, so one given here would contradict it.
    // Parse leaves these two empty when they are not given, with no default that could be mistaken
    // for a choice.
    for (const auto& named : {std::make_pair("--user", &invocation.user),
                              std::make_pair("--server", &invocation.server)}) {
      if (named.second->empty()) continue;
      throw ToolError::Usage(std::string("--all-users runs for every stored user and server; it "
                                         "takes no ") +
                             named.first);
    }
    // The stored documents are what each user's run checks.
    if (invocation.command == "check" && !invocation.arguments.empty()) {
      throw ToolError::Usage("check --all-users checks the stored documents; it takes no FILE");
    }
  }
  // The command is known by now, so "--keep 5 history" is judged just like "history --keep 5". For
  // an option with a single value the last one given wins, but an earlier malformed one is still
  // refused, since each is read in turn.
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
      // The 32-bit parse sets the upper bound and the second test the lower one; 0 is a valid
      // value, which is why hasKeep, not the number, tells whether the option was given.
      if (!ParseInt32Text(text, keep) || keep < 0) {
        throw ToolError::Usage("--keep takes a whole number from 0 to 2147483647, not '" + text +
                               "'");
      }
      invocation.keep = keep;
      invocation.hasKeep = true;
    } else if (name == "--expect") {
      invocation.expectations.push_back(text);
    } else if (name == "--count") {
      if (!ParseInt64Text(text, invocation.count) || invocation.count < 1) {
        throw ToolError::Usage("--count takes a whole number from 1 up, not '" + text + "'");
      }
      invocation.hasCount = true;
    } else if (name == "--listen") {
      invocation.listen = text;
    } else if (name == "--token-file") {
      invocation.tokenFile = text;
    } else if (name == "--origin") {
      invocation.origins.push_back(text);
    } else {
      // Only --revision can arrive here, as every other name in kCommandOptions has a branch
      // above.
      invocation.revision = RevisionNumber(text, "--revision");
      invocation.hasRevision = true;
    }
  }
  // Has to follow the loop, which is what sets hasVersion.
  if (invocation.command == "import-default" && !invocation.hasVersion) {
    throw ToolError::Usage("import-default needs --version N");
  }
  // A family that can run by itself and was given no arguments skips this block and is checked
  // like a plain command below. In every other case the first argument must name an action.
  if (spec->actions != nullptr && !(spec->run != nullptr && invocation.arguments.empty())) {
    // The action's own arguments follow its name.
    if (invocation.arguments.empty()) {
      throw ToolError::Usage(std::string(spec->name) + " needs an action: " +
                             ActionNames(*spec) + "; usage: localconfig " + spec->synopsis);
    }
    const Command* action = CommandTable::FindAction(*spec, invocation.arguments[0]);
    if (action == nullptr) {
      throw ToolError::Usage("unknown " + std::string(spec->name) + " action '" +
                             invocation.arguments[0] + "'; " + spec->name +
                             " takes: " + ActionNames(*spec));
    }
    // The action's name stays in arguments[0] and is not counted: "admin secure" has one argument
    // here but gives the action none, so 0 is compared with the action's limits.
    const std::size_t count = invocation.arguments.size() - 1;
    if (count < action->minArguments || count > action->maxArguments) {
      throw ToolError::Usage(std::string(count < action->minArguments ? "too few" : "too many") +
                             " arguments for " + spec->name + " " + action->name +
                             "; usage: localconfig " + action->synopsis);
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

// Revisions start at 1, so 0 and negative numbers are refused along with text that is no number.
// The caller passes in `what` the name that the message should start with, such as "--revision".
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
  // The command lines come from the table, so a command added there appears without a change here;
  // only the texts around them are fixed.
  for (const Command& spec : CommandTable::All()) text += CommandLines(spec);
  text += "\n";
  text += kOptionsHelp;
  text += "\n";
  text += kTrailerHelp;
  text += "'localconfig COMMAND --help' tells more about one command.\n";
  return text;
}

std::string CommandLine::CommandHelp(const std::string& command) {
  const Command* spec = CommandTable::Find(command);
  // Parse has already refused unknown commands on the way from main; for any other caller an
  // unknown name gives the general help, not an error.
  if (spec == nullptr) return ToolHelp();
  std::string details = spec->details;
  // This runs for plain commands too and relies on Actions yielding nothing for them, which leaves
  // just their own details.
  for (const Command& action : CommandTable::Actions(*spec)) {
    details += std::string("\n  ") + action.synopsis + "\n";
    // Each line of the action's help indented under its synopsis.
    for (const char* line = action.details; *line != '\0';) {
      // Cuts the text at each newline, so "a\nb" becomes two indented lines. The last line needs
      // no newline of its own, and one that ends the text adds no blank line, because the loop
      // stops at the terminator.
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
  for (const Command& spec : CommandTable::All()) {
    // A family's synopsis is each of its actions' ("admin secure").
    if (spec.actions == nullptr || spec.run != nullptr) synopses.emplace_back(spec.synopsis);
    for (const Command& action : CommandTable::Actions(spec)) {
      synopses.emplace_back(action.synopsis);
    }
  }
  return synopses;
}

// Returns a copy of the table that Parse also checks --json against. It leaves out monitor, which
// takes --json too, so a caller that wants every such command has to add it.
std::vector<std::string> CommandLine::JsonCommands() {
  return std::vector<std::string>(std::begin(kJsonCommands), std::end(kJsonCommands));
}

std::vector<std::string> CommandLine::OptionSynopses() {
  return std::vector<std::string>(std::begin(kOptionSynopses), std::end(kOptionSynopses));
}
