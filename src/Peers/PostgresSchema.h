// The tables of the PostgreSQL peer and their recorded version. The table
// "local_config" keeps the columns of the SQLite peer (key_first, key_second,
// document) plus a revision and the time stored; "local_config_revision"
// keeps the documents that writes replaced and "local_config_setting" the
// number of them kept per key; "local_config_field_scope" which fields are
// kept per workstation; "local_config_schema" holds one row, the
// schema version. Bringing a database to the current
// version is a list of steps, each run once, in one transaction under an
// advisory lock so that workstations opening a new database at the same
// moment create it once.
#pragma once

#include "PostgresConnection.h"

namespace LocalDBLogical {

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
  // Whether the database holds a settings table to read, of a schema this
  // peer knows; changes nothing. False with the reason in LastError.
  static bool Readable(PostgresConnection& connection);
};

}  // namespace LocalDBLogical
