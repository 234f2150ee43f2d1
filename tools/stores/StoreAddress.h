// What kind of settings store a --db text (or $LOCALCONFIG_DB) names. Every
// kind the tool can open is told apart here, and only here: a PostgreSQL
// database named by a connection URI ("postgresql://" or "postgres://", as
// libpq reads them), or else a SQLite database file named by its path. A
// text that is neither is refused without being shown, since it may hold a
// password (see LocalDBLogical::DatabaseAddress).
#pragma once

#include <string>

class StoreAddress {
 public:
  enum class Kind { SqliteFile, PostgresUri };

  // Throws ToolError (failed) for a text that names no store the tool
  // opens, naming it by `source` ("--db" or "LOCALCONFIG_DB"): one that is
  // neither a file path nor a URI (see DatabaseAddress::Classify); SQLite's
  // own special names, ":memory:" (a database that lasts as long as the
  // run) and URIs beginning with "file:" (whose parameters can make it
  // anything but the file), which are not files. Whether libpq takes a URI
  // is the PostgreSQL store's to say (SettingsStore::AddressProblem).
  static Kind Classify(const std::string& text, const std::string& source);

  // The refusal of a text that names no store, with `reason` when there is
  // one; the words of every such refusal, which never quote the text.
  static std::string Refusal(const std::string& source, const std::string& reason = std::string());

  // Hides the passwords of the PostgreSQL URIs among the arguments (as a
  // value of their own or after "--db=") from other processes, which read
  // the command line in /proc/PID/cmdline, by overwriting them in place:
  // each password becomes "****", or as many '*' as it has characters when
  // it has fewer, the rest of the argument left readable. Call once the
  // arguments are parsed (their copies keep the real value). Whether any
  // was found.
  static bool HidePasswords(int argc, char** argv);
};
