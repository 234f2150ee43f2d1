/*
 * Describes the tool's commands as constant data and answers lookups by name. One table holds the
 * top-level commands in the order the help prints them, and two smaller ones hold the actions of
 * the policy and admin families, which their entries in the main table point to. A lookup goes in
 * two steps: the first word of a command line is sought in the main table, and where the entry
 * found is a family, the next word is sought in that entry's own actions. The tables are constant
 * and shared by all callers, who receive pointers into them rather than copies, and who get null
 * for an unknown name.
 */
#include "CommandTable.h"

#include <iterator>

#include "AdminCommands.h"
#include "CheckCommand.h"
#include "DocumentCommands.h"
#include "HistoryCommands.h"
#include "MonitorCommand.h"
#include "PolicyCommands.h"
#include "ServeCommand.h"
#include "SettingCommands.h"
#include "ShowingCommands.h"
#include "UsersCommands.h"
#include "WorkstationCommands.h"

namespace {

// Each entry: name, synopsis, the help's one line, the command's own help,
// the least and the most arguments, what it needs (see Need), the function,
// and where its needs depend on its arguments or options the function that
// tells them. The commands that end their run themselves carry no kCommit:
// set (its words for a commit that failed come after the notifications it
// prints), restore (it names the revision the commit made), monitor (each
// load is a run of its own).
constexpr std::size_t kAny = CommandTable::kAny;

// The site administrator's commands, on a database that the workstations of
// a site share.
const Command kAdminCommands[] = {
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
     0, 0, kSignalsWait | kDatabase, Commands::AdminSecure},
};

// The site policy's actions; `policy` alone lists it.
const Command kPolicyCommands[] = {
    {"set", "policy set SECTION.FIELD=VALUE...", "lock fields to a value for every user",
     "Locks each field given to its value for every user of the database: every\n"
     "user, every workstation and every host reads the policy's value, and 'set',\n"
     "'load', 'restore', 'reset' and 'import-default' leave it as it is. Each user's\n"
     "own value is kept underneath and comes back when the field is unlocked.\n"
     "Values are checked as 'set' checks them, the plugin's own check included;\n"
     "one refused changes nothing. Prints a line per field. Every running\n"
     "'monitor', and every client that reloads on change notices, hears what the\n"
     "change changes for its user. A change of the database for every user: on a\n"
     "shared database it needs the site administrator's role.\n",
     1, kAny, kSignalsWait | kDatabase, Commands::PolicySet},
    {"unset", "policy unset SECTION.FIELD...", "unlock fields",
     "Unlocks each field given: every user reads their own value of it again.\n"
     "Prints a line per field. Needs the site administrator's role on a shared\n"
     "database.\n",
     1, kAny, kSignalsWait | kDatabase, Commands::PolicyUnset},
    {"history", "policy history", "list the revisions of the site policy",
     "Prints one line per revision of the site policy, newest (the one in force)\n"
     "first: its number, when it was stored (UTC), the fields it changed against\n"
     "the revision before it ('SECTION.FIELD OLD -> NEW', '(unlocked)' where a\n"
     "field is not locked), then, two spaces after them, who stored it, as\n"
     "'history' names it. Prints nothing when the policy was never changed.\n",
     0, 0, kSignalsWait | kStoreRead, Commands::PolicyHistory},
    {"restore", "policy restore N", "put revision N of the site policy in force again",
     "Makes the fields that revision N of the site policy locked, with its values,\n"
     "the policy in force again, as a new revision, so that it can be undone.\n"
     "Prints each field it changes, then the revision stored. Needs the site\n"
     "administrator's role on a shared database.\n",
     1, 1, kSignalsWait | kDatabase, Commands::PolicyRestore},
};

// The initializers are positional, so a new entry must follow the order of Command's fields.
// Trailing fields left out take their defaults: no needsOf, no actions. The two numbers bound the
// argument count inclusively: diff has 0 and 2, so "diff", "diff 3" and "diff 3 5" fit and a third
// revision does not. Both action tables must stand above this one, because std::size needs the
// finished array. A family's bounds count the action's name too: admin has a null run function and
// a minimum of 1, so that an action must be named, while policy has 0 and a function of its own.
const Command kCommands[] = {
    {"show", "show", "print the stored settings document as JSON",
     "Loads the user's settings (a first login stores the defaults) and prints the\n"
     "stored document as JSON, as other plugins get it. A legacy XML document is\n"
     "printed in its converted form.\n",
     0, 0, kStore | kPlugin | kUserSettings | kCommit, Commands::Show},
    {"get", "get SECTION.FIELD", "print one value of the loaded settings",
     "Loads the user's settings and prints one field of the current record, e.g.\n"
     "  localconfig get Video.PreviewWndSplitNum\n"
     "bool prints as true/false, int in decimal, text as it stands. The alarm\n"
     "tables print one entry per line: Alarm.MapFlashInfo as CATEGORY:FLASH,\n"
     "Alarm.AlarmTypeInfo as the table of 'alarm-types'.\n"
     "With --all-users prints 'USER SERVER VALUE' for every stored user, a line\n"
     "each (a line per entry of a table), sorted by user, then server.\n",
     1, 1, kAllUsers | kStore | kPlugin | kUserSettings | kCommit, Commands::Get},
    {"set", "set SECTION.FIELD=VALUE... [--expect SECTION.FIELD=VALUE] [--offline]",
     "change fields, save, print the notifications",
     "Loads the user's settings, changes the fields given, saves, and prints each\n"
     "change kind that an observer registered on the sections received, one line\n"
     "each, e.g. 'Video kind 10'. A field set to its current value changes nothing\n"
     "and prints nothing. Values are checked before anything is changed:\n"
     "bool takes true, false, 1 or 0; int a decimal 32-bit number; text anything.\n"
     "The alarm tables cannot be set. A field that the site policy locks (see\n"
     "'policy') is refused, and nothing is changed.\n"
     "--expect SECTION.FIELD=VALUE (given any number of times): once the run holds\n"
     "the lock and the settings are loaded, each field named must hold VALUE as\n"
     "'get' prints it; otherwise nothing is changed and the run fails (exit\n"
     "status 1) saying 'SECTION.FIELD was changed meanwhile: it is now V'. So an\n"
     "edit made on a value that another run changed since is refused.\n"
     "With --all-users sets the fields for every stored user, each in a run of\n"
     "their own under the run's lock: a line 'USER SERVER', then the notifications\n"
     "of that user's change. A user whose change fails keeps nothing of it and is\n"
     "named on standard error with the reason; the others keep theirs (exit\n"
     "status 1).\n",
     1, kAny, kAllUsers | kChangesSettings | kStore | kRunLock | kPlugin | kUserSettings,
     Commands::Set},
    {"list", "list [SECTION]", "list fields with type, current and default value",
     "Loads the user's settings and prints every field of every section, or of the\n"
     "one section given, with its type and its current and default value. Texts\n"
     "are shown in double quotes, tables summed up on one line. A field kept per\n"
     "workstation (see 'scope') has '(workstation)' after its type, one that the\n"
     "site policy locks (see 'policy') '(locked)', one that is both\n"
     "'(workstation, locked)'.\n"
     "With --all-users the table of every stored user, each under a line\n"
     "'USER SERVER'.\n",
     0, 1, kAllUsers | kStore | kPlugin | kUserSettings | kCommit, Commands::List},
    {"reset", "reset [--offline]", "put every section back to its defaults and save",
     "Loads the user's settings, puts every section back to its built-in defaults\n"
     "and saves them. Observers are told nothing about a reset. A field that the\n"
     "site policy locks keeps the policy's value, and the user's own beneath it;\n"
     "each one whose default differs from the policy's value is named.\n"
     "With --all-users resets every stored user, each in a run of their own, under\n"
     "a line 'USER SERVER'; a user whose reset fails is named on standard error\n"
     "with the reason, the others are kept (exit status 1).\n",
     0, 0, kAllUsers | kChangesSettings | kStore | kRunLock | kPlugin | kUserSettings | kCommit,
     Commands::Reset},
    {"import-default", "import-default FILE --version N [--check] [--offline]",
     "import a default configuration, then load",
     "Makes the JSON document in FILE (- for standard input) the default record of\n"
     "every section, under version N, then loads the user's settings. With --check\n"
     "a stored document older than version N (or none at all) is replaced by the\n"
     "imported defaults; without it only a user with nothing stored gets them. The\n"
     "defaults last for this run only; what is stored stays. A file that is not a\n"
     "JSON object is refused and nothing changes. A field that the site policy\n"
     "locks keeps the policy's value; each one given another is named.\n"
     "With --all-users (FILE a file, not -) first stores FILE and N in the database\n"
     "as the site's defaults, unless those stored are of version N or newer: a user\n"
     "without settings gets them, with DefaultVersion N, at the first login. Then\n"
     "imports them for every stored user, each in a run of their own, under a line\n"
     "'USER SERVER'; a user whose run fails is named on standard error with the\n"
     "reason, the others are kept (exit status 1). Storing the site's defaults\n"
     "needs the site administrator's role on a shared database.\n",
     1, 1, kAllUsers | kChangesSettings | kStore | kRunLock | kPlugin | kCommit,
     Commands::ImportDefault},
    {"export", "export [FILE]", "print the JSON of the current records",
     "Loads the user's settings and writes the JSON text of the six current records\n"
     "to FILE, or to standard output (also for -). Unlike a stored document it holds\n"
     "no version and no alarm schedule: it is no backup (dump is).\n",
     0, 1, kStore | kPlugin | kUserSettings | kCommit, Commands::Export},
    {"dump", "dump [FILE] [--revision N]", "print the stored document as this workstation reads it",
     "Writes the user's stored document, as the plugin at this workstation reads it\n"
     "(its own values of the fields kept per workstation, see 'scope'), to FILE or\n"
     "to standard output (also for -); with --revision N, revision N of it (see\n"
     "'history'). Loaded again at the same workstation it gives back its folders.\n"
     "A field that the site policy locks (see 'policy') has the user's own value,\n"
     "as a backup keeps it.\n"
     "The database is opened for reading only; nothing is loaded, changed or\n"
     "created. Fails when the database does not exist or holds nothing for the\n"
     "user, or there is no revision N.\n",
     0, 1, kSignalsWait | kStoreRead | kUserRows, Commands::Dump},
    {"load", "load FILE [--offline]", "store a JSON or legacy XML document, load and save it",
     "Stores the document in FILE (- for standard input), a JSON object or a legacy\n"
     "XML document, as the user's settings, loads it, and saves it again, so that an\n"
     "XML document is stored back as JSON. A text is XML when its first character\n"
     "other than white space is '<'. A file that is neither is refused, with where\n"
     "it fails to parse, and nothing changes. What 'check' finds in FILE is printed\n"
     "on standard error first. A field that the site policy locks keeps the\n"
     "policy's value, and the user's own beneath it; each one given another\n"
     "value is named.\n",
     1, 1, kChangesSettings | kStore | kRunLock | kPlugin | kCommit, Commands::Load},
    {"check", "check [FILE] [--policy]", "name what the plugin reads differently from a document",
     "Reads FILE (- for standard input; a settings document or a default\n"
     "configuration), or without it the user's stored document, as the plugin reads\n"
     "it, and prints one line for each key that the plugin reads otherwise than the\n"
     "text says: a key missing from a group, a key or group that nothing reads (with\n"
     "the known name nearest in spelling), a value that is converted or mapped to\n"
     "another, a storage path that is replaced by the fallback. Exit status 0 when\n"
     "the plugin reads the text as written, 1 when anything is found. Nothing is\n"
     "stored. With --all-users (and no FILE) checks the stored document of every\n"
     "stored user, the findings of each under a line 'USER SERVER'; exit status 1\n"
     "when anything is found for any of them.\n"
     "With --policy FILE is a site policy written by hand (see 'policy'): a JSON\n"
     "object of the stored document's form that holds only the keys it locks. It\n"
     "is checked as the built-in defaults with its keys in them, and what is\n"
     "found of its own groups and keys is printed.\n",
     0, 1, kAllUsers, Commands::Check, Commands::CheckNeeds},
    {"history", "history [--keep N]", "list the stored revisions of the settings",
     "Prints one line per revision of the user's document, newest (the current\n"
     "document) first: its number, when it was stored (UTC), its size in bytes and\n"
     "the fields it changed against the revision before it ('SECTION.FIELD [WS]' for\n"
     "a value of workstation WS, see 'scope'), or 'unreadable' for a\n"
     "document the plugin cannot read; then, two spaces after it, who stored it:\n"
     "'by USER on WORKSTATION (PROGRAM)', on PostgreSQL followed by ' as ROLE'\n"
     "('unknown' for what was not recorded). With --keep N the database keeps the N\n"
     "newest revisions of every user besides the current document (100 unless\n"
     "changed), and older ones are dropped at once.\n",
     0, 0, kNothing, Commands::History, Commands::HistoryNeeds},
    {"diff", "diff [A [B]]", "print the fields that differ between two revisions",
     "Prints 'SECTION.FIELD OLD -> NEW' for each field whose value differs between\n"
     "revisions A and B; with A alone between A and the current document; without\n"
     "them between the revision before the current one and the current one. A value\n"
     "that a workstation keeps of its own is named 'SECTION.FIELD [WS]'.\n"
     "With --all-users the same for every stored user, each under a line\n"
     "'USER SERVER' (revision numbers are each user's own).\n",
     0, 2, kAllUsers | kStoreRead | kUserRows, Commands::Diff},
    {"restore", "restore N [--offline]", "store revision N again, as load stores a file",
     "Stores revision N of the user's document the way 'load' stores a file: the\n"
     "plugin loads it and saves it, so a legacy XML revision is stored back as JSON.\n"
     "Of the fields kept per workstation it changes this workstation's values only.\n"
     "The restore is a new revision, so it can be undone. A revision the plugin\n"
     "cannot read is refused; 'dump --revision N' gives its text. A field that the\n"
     "site policy locks keeps the policy's value; each one given another is named.\n",
     1, 1, kChangesSettings | kStore | kRunLock | kPlugin, Commands::Restore},
    {"users", "users", "list every stored user, their revision and time",
     "Prints one line per stored key, sorted by user, then server, in aligned\n"
     "columns two spaces apart as 'history' prints them:\n"
     "  USER  SERVER  REVISION  LAST-STORED-UTC  WORKSTATION\n"
     "REVISION is the number of the current document (see 'history'),\n"
     "LAST-STORED-UTC when it was stored (ISO 8601, UTC), WORKSTATION the\n"
     "workstation that stored it ('unknown' where the database does not say).\n"
     "Prints nothing when nothing is stored. Where the database keeps each role to\n"
     "its own rows (see 'admin secure') a bound role sees its own only. The\n"
     "database is opened for reading only.\n",
     0, 0, kSignalsWait | kStoreRead, Commands::Users},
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
     0, kAny, kNothing, Commands::Scope, Commands::ScopeNeeds},
    {"alarm-types", "alarm-types", "print the per-alarm-type table of the data directory",
     "Reads AlarmTypeInfo.xml of the data directory and prints one line per alarm\n"
     "type: id, name, play mode, map flash and the three sound settings.\n",
     0, 0, kStore | kPlugin | kCommit, Commands::AlarmTypes},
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
     0, kAny, kStore | kPlugin, Commands::Monitor},
    {"serve", "serve [--listen ADDR:PORT] [--token-file FILE] [--origin URL]...",
     "serve the web console: the settings of every user in a browser",
     "Serves the web console over HTTP until SIGINT or SIGTERM (exit status 0):\n"
     "pages that list the stored users, show and change each one's settings,\n"
     "their history and the site policy, and a JSON API under /api/. Every answer\n"
     "is a run of this tool with the store options given here, so that the\n"
     "console keeps every rule of the commands. Prints one line,\n"
     "'console at http://ADDR:PORT/?token=TOKEN': the address opens the console\n"
     "in a browser, which keeps the token in a cookie. --listen ADDR:PORT, an\n"
     "IPv4 or IPv6 address ([::1]:8470) and a port, by default 127.0.0.1:8470;\n"
     "port 0 takes a free one. The token is new at each start, or the first line\n"
     "of --token-file FILE. A change (POST, PUT, DELETE) must come from a page\n"
     "of the console itself, or of an --origin URL (repeatable), e.g. the\n"
     "https:// address of a TLS proxy in front of it. Off loopback the traffic,\n"
     "the token included, is not encrypted: put a TLS proxy in front of it.\n"
     "Not with --user, --server or --all-users: the address of each answer\n"
     "names its user and server.\n",
     0, 0, kNothing, Commands::Serve},
    {"sync", "sync", "send the changes kept on this workstation to the server",
     "Sends to the shared database what this workstation kept while the server\n"
     "could not be reached (a change saved by the client, or by a writing command\n"
     "given --offline). Where the server's document changed meanwhile the two are\n"
     "merged field by field: a field changed on one side takes that side's value,\n"
     "one changed on both sides the later change, and each such field is named\n"
     "with the value kept and the revision that holds the other. Exit status 0 when\n"
     "sent or when nothing was pending, 1 when the server still cannot be reached.\n",
     0, 0, kStore, Commands::Sync},
    {"status", "status", "print the store, whether it answers, and this workstation's copy",
     "Prints the settings store, whether its server answers (and why not), this\n"
     "workstation's name, the revision and time of this workstation's copy of the\n"
     "user's settings, and each change kept here and not yet sent. Changes nothing.\n",
     0, 0, kCopyRead, Commands::Status},
    {"policy", "policy", "print the fields the site policy locks, and their values",
     "Prints one line per field that the database's site policy locks for every\n"
     "user, 'SECTION.FIELD VALUE', the value as 'get' prints it, in the order of\n"
     "'list'; nothing when none is locked. 'list' marks a locked field\n"
     "'(locked)' after its type. With an ACTION, one of:\n",
     0, kAny, kSignalsWait | kStoreRead, Commands::Policy, nullptr, kPolicyCommands,
     std::size(kPolicyCommands)},
    {"admin", "admin ACTION", "the site administrator's commands on a shared database",
     "The commands of the site administrator's role, the owner of the settings\n"
     "tables of a PostgreSQL database that the workstations share: they change\n"
     "the database for every user. A role that may not (a workstations' role) is\n"
     "refused by the server, and nothing changes. ACTION is one of:\n",
     1, kAny, kNothing, nullptr, nullptr, kAdminCommands, std::size(kAdminCommands)},
};

}  // namespace

// Hands out a view, the address of the first entry and their number, so the entries themselves are
// not copied. The array has static storage, so the view and any pointer taken through it stay
// valid for the whole run. The number comes from std::size at compile time: an entry added to the
// table is seen by every loop over this view with nothing to adjust here. With the 22 entries of
// the table, end() is kCommands + 22, one past admin, and must not be dereferenced. Outside this
// source file the table can be reached only through CommandTable, as its name is local here.
CommandTable::Entries CommandTable::All() { return {kCommands, std::size(kCommands)}; }

// Looks a command up by its first word alone, exact in spelling and case. "policy" finds the
// family's entry, but "policy set" as one string finds nothing, and neither does "secure", which
// is an action of admin and stands only in that family's table. Some names occur in both places:
// "restore" here gives the command that stores a revision of a user's settings, whereas the
// policy's own restore is reached only through FindAction. The pointer returned belongs to the
// table; the caller must test it for null before use and must not free it.
const Command* CommandTable::Find(const std::string& name) {
  // The loop variable has to stay a reference. Taken by value it would be a copy living for one
  // turn of the loop, and the address returned below would dangle as soon as the function ended.
  // The scan runs in table order and stops at the first match, so names must be unique within the
  // table: a second entry with a name already used could never be found, though it would still be
  // listed by whoever walks All().
  for (const Command& command : All()) {
    // With a std::string on the left this compares characters, not addresses, as it would if both
    // sides were plain char pointers. The whole name has to match: "import" does not find
    // import-default, and "Get" does not find get. The comparison reads the entry's name up to its
    // terminator, so each entry needs a name that is not null. An empty argument matches nothing,
    // since no entry here has an empty name.
    if (name == command.name) return &command;
  }
  // Null is the ordinary answer for an unknown name, reached after every entry has been compared.
  // Nothing is thrown or printed here, which leaves the caller to decide whether an unknown name
  // is a usage error and how to word it.
  return nullptr;
}

// The second step of the lookup, meant for an entry that Find returned. The action comes back as a
// full Command with its own bounds, needs and function, and nothing of the family is merged into
// it: admin itself needs kNothing, while its secure action carries kSignalsWait and kDatabase, so
// whoever runs an action must take the needs from the result and not from the family. Its bounds
// count the arguments after the action's name: "policy restore 7" gives the family two arguments
// and the action one, which is what its bounds of 1 and 1 ask for.
const Command* CommandTable::FindAction(const Command& family, const std::string& name) {
  // A command without actions keeps the defaults, a null pointer and a count of 0. Adding 0 to a
  // null pointer is well defined in C++, so begin() equals end(), the body does not run and no
  // separate test for a family is needed. The count must match the array that the pointer names,
  // which is why the table fills both from the same array with std::size; a larger count would
  // make this loop read past the end. As in Find, the reference is what keeps the returned address
  // valid.
  for (const Command& action : Actions(family)) {
    // Names are compared whole here as well, so actions that contain one another stay apart:
    // looking for "unset" in the policy family, the first entry, set, does not match, and the
    // second does, giving the address of kPolicyCommands[1]. That address lies in the family's own
    // array, not in the main table, so it cannot be turned into a position in All(). Names need to
    // be unique only within one family, which is why set, history and restore can stand both here
    // and among the top-level commands.
    if (name == action.name) return &action;
  }
  // Null covers two cases that the result alone does not tell apart: a family that has no action
  // of this name, as for "policy lock", and a command that has no actions at all, as for get with
  // any name. A caller that must word them differently can look at the entry's actionCount, which
  // is 0 only in the second case. An empty name also ends here, so a family given without an
  // action has to be recognised by its missing argument; whether it may run that way is told by
  // its own run function, null for admin and set for policy.
  return nullptr;
}
