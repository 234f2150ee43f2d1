// The tool's one table of commands. Each entry says a command's name, its
// synopsis and help, how many arguments it takes, what it needs opened before
// it can do its work, and the function that does it; the help, the arity
// checks, the completion's command names and the dispatch are all read from
// here (see CommandLine and ToolRun). A family of commands ("admin secure")
// is one entry whose actions are entries of their own.
#pragma once

#include <cstddef>
#include <string>

#include "ToolError.h"

class ToolRun;
struct Invocation;

// What a command needs before it can do its work, in the order ToolRun::Open
// sees to it. A run that reads nothing of the store needs nothing.
enum Need : unsigned {
  kNothing = 0,
  // Changes the stored settings: refused while a shared database cannot be
  // reached, unless --offline keeps the change on this workstation.
  kChangesSettings = 1u << 0,
  // From the opening on, a termination signal waits for the step in
  // progress, and cuts the store's waits for its server short.
  kSignalsWait = 1u << 1,
  // This workstation's copy of a shared database read where the server
  // cannot be reached (never written).
  kCopyRead = 1u << 2,
  // The database opened for reading only: nothing is prepared, locked or
  // created, and a database that the run's role may only read serves.
  kStoreRead = 1u << 3,
  // The database opened and made or brought to this version, for a change
  // of the whole database (every user's): nothing else of a run.
  kDatabase = 1u << 4,
  // The reads kept to the user's own rows where the database keeps each
  // role to its own (see SettingsStore::KeepToOwnRows).
  kUserRows = 1u << 5,
  // The store opened for a run on the user's settings: the data directory
  // prepared, the signals waiting, the workstation's copy kept, the
  // database opened, the plugin's log ready, the reads kept to the user's
  // own rows.
  kStore = 1u << 6,
  // The run's lock on the user's settings (SettingsStore::BeginRun), held
  // from the opening to the commit: no other run changes them meanwhile.
  kRunLock = 1u << 7,
  // The user logged in and the plugin loaded on the store.
  kPlugin = 1u << 8,
  // The user's settings loaded into the sections, as after a login.
  kUserSettings = 1u << 9,
  // What the run stored made final (SettingsStore::CommitRun) once the
  // command is done, before its output is written.
  kCommit = 1u << 10,
  // Takes --all-users: run once for every stored key (see AllUsersRun),
  // each run as this entry's own for that user. Nothing to open.
  kAllUsers = 1u << 11,
};
using Needs = unsigned;

// What a command gives back: the text to write once the run is made final,
// to `file` (empty or "-": standard output), and a failure to report after
// it (a command whose findings, or whose notifications, are printed either
// way).
struct CommandOutput {
  std::string text;
  std::string file;
  bool failed = false;
  std::string failure;

  static CommandOutput Text(std::string text, std::string file = std::string()) {
    CommandOutput output;
    output.text = std::move(text);
    output.file = std::move(file);
    return output;
  }
};

struct Command {
  const char* name;
  const char* synopsis;
  const char* summary;
  const char* details;
  std::size_t minArguments;
  std::size_t maxArguments;
  Needs needs;
  // Does the command's work; for a family, its work when no action is
  // named (null: an action is needed).
  CommandOutput (*run)(ToolRun& run);
  // Where what a command needs depends on its arguments or options: the
  // needs of this invocation, in place of `needs` (which keeps the flags
  // that do not depend on them, kChangesSettings).
  Needs (*needsOf)(const Invocation& invocation) = nullptr;
  // A family: the first argument names one of these, which has its own
  // synopsis, help, number of arguments (those after its name), needs and
  // function.
  const Command* actions = nullptr;
  std::size_t actionCount = 0;
};

class CommandTable {
 public:
  // A run of entries, for range-for.
  struct Entries {
    const Command* first;
    std::size_t count;
    const Command* begin() const { return first; }
    const Command* end() const { return first + count; }
  };
  // Every command, in the help's order.
  static Entries All();
  // The actions of a family (none for a command of its own).
  static Entries Actions(const Command& family) { return {family.actions, family.actionCount}; }
  // The command of that name, or null.
  static const Command* Find(const std::string& name);
  // The action of that name of `family`, or null.
  static const Command* FindAction(const Command& family, const std::string& name);
  // Any number of arguments.
  static constexpr std::size_t kAny = static_cast<std::size_t>(-1);
};
