// The tables of the PostgreSQL peer and their recorded version. The table
// "local_config" keeps the columns of the SQLite peer (key_first, key_second,
// document) plus a revision and the time stored; "local_config_revision"
// keeps the documents that writes replaced and "local_config_setting" the
// number of them kept per key; "local_config_field_scope" which fields are
// kept per workstation; "local_config_site_default" the site's defaults;
// "local_config_policy" the site policy's revisions, which every role may
// read; "local_config_schema" holds one row, the
// schema version. Bringing a database to the current
// version is a list of steps, each run once, in one transaction under an
// advisory lock so that workstations opening a new database at the same
// moment create it once.
#pragma once

#include <string>

#include "PostgresConnection.h"

namespace LocalDBLogical {

// What the session's role may do with the tables, read in the statement
// that reads the version of a database at the current one, so that a run
// learns it without a round trip of its own: the role, whether row-level
// security keeps it to its own rows, whether it may read the field scopes.
// `known` is false when the version was read otherwise (the tables were
// made or migrated, or only read).
struct PostgresAccess {
  bool known = false;
  std::string role;
  bool ownRowsOnly = false;
  bool scopesReadable = false;
  bool siteDefaultsReadable = false;
  // Whether it may read the site policy (false also for a database of a
  // schema before it, opened for reading).
  bool policyReadable = false;
};

class PostgresSchema {
 public:
  // The version this peer writes; a later change adds a step for the next.
  static const int kCurrentVersion;

  // Creates or migrates the tables as needed. False, with the reason in the
  // connection's LastError, when that fails or the database holds a newer
  // schema than this peer knows (which it then leaves alone). A role the
  // server does not let create or change them (not their owner) is told
  // that the site administrator's role, their owner, does that.
  static bool Prepare(PostgresConnection& connection);

  using Access = PostgresAccess;
  static bool Prepare(PostgresConnection& connection, Access& access);
  // The columns that tell Access (the role, bound by row-level security,
  // may read the scopes, the site's defaults, the site policy), for a statement of their own when Prepare did
  // not learn them; AccessOf reads them from `first` on.
  static const char* const kAccessColumns;
  static Access AccessOf(const PostgresConnection::Result& result, int first);
  // Whether the database holds a settings table to read, of a schema this
  // peer knows; changes nothing. False with the reason in LastError.
  static bool Readable(PostgresConnection& connection);
};

}  // namespace LocalDBLogical
