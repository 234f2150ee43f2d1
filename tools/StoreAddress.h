// What kind of settings store a --db text names. Every kind the tool can
// open is told apart here, and only here: a PostgreSQL database named by a
// connection URI ("postgresql://" or "postgres://", as libpq reads them), or
// else a SQLite database file named by its path.
#pragma once

#include <string>

class StoreAddress {
 public:
  enum class Kind { SqliteFile, PostgresUri };

  // Throws ToolError (failed) for a text that names no store the tool
  // opens: SQLite's own special names, ":memory:" (a database that lasts as
  // long as the run) and URIs beginning with "file:" (whose parameters can
  // make it anything but the file), are not files; nor is such a URI with
  // its scheme in another letter case, which libpq does not take, nor
  // libpq's keyword=value form ("host=... dbname=..."), which is not taken.
  static Kind Classify(const std::string& text);
};
