// The field scopes of the SQLite peer (see IFieldScopeSettings): one row of
// local_config_field_scope per field the database names, by stored key name,
// with 'workstation' or 'roaming'.
#include <sqlite3.h>

#include "SqliteConfigTable.h"
#include "SqliteStatement.h"

namespace LocalDBLogical {

namespace {

const char kQueryScopes[] = "SELECT name, scope FROM local_config_field_scope ORDER BY name";

const char kStoreScope[] =
    "INSERT INTO local_config_field_scope (name, scope) VALUES (?1, ?2)"
    " ON CONFLICT (name) DO UPDATE SET scope = excluded.scope";

const char kListKeys[] = "SELECT key_first, key_second FROM local_config ORDER BY 1, 2";

const char kQuerySiteDefaults[] = "SELECT document, version FROM local_config_site_default";

// The WHERE makes the update depend on the version: with version 3 stored, storing 3 or 2 leaves
// the row as it is and counts no change, while 4 replaces it. stored_at is set here by name
// because a column's DEFAULT applies to an insert only.
const char kStoreSiteDefaults[] =
    "INSERT INTO local_config_site_default (singleton, version, document) VALUES (1, ?1, ?2)"
    " ON CONFLICT (singleton) DO UPDATE SET version = excluded.version,"
    " document = excluded.document,"
    " stored_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
    " WHERE local_config_site_default.version < excluded.version";

// These two words must stay those of the CHECK in kCreateFieldScopeSchema, or the insert of a
// scope is refused.
const char kWorkstation[] = "workstation";
const char kRoaming[] = "roaming";

}  // namespace

// The layout number changes in the same transaction as the table, so a rollback takes both back
// and no file is marked 2 without the table.
const char SqliteConfigTable::kCreateFieldScopeSchema[] =
    "CREATE TABLE IF NOT EXISTS local_config_field_scope ("
    " name TEXT PRIMARY KEY,"
    " scope TEXT NOT NULL CHECK (scope IN ('workstation', 'roaming')));"
    "PRAGMA user_version = 2;";

// The CHECK on the primary key allows one row at most. That is what the upsert's ON CONFLICT
// (singleton) and the single step in QuerySiteDefaults rely on. The layout number stays as it is.
const char SqliteConfigTable::kCreateSiteDefaultSchema[] =
    "CREATE TABLE IF NOT EXISTS local_config_site_default ("
    " singleton INTEGER PRIMARY KEY DEFAULT 1 CHECK (singleton = 1),"
    " version INTEGER NOT NULL,"
    " document TEXT NOT NULL,"
    " stored_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')));";

// BEGIN IMMEDIATE takes the write lock before anything is looked at, so two processes that upgrade
// one file do so in turn; IF NOT EXISTS lets the second find the table already there.
int SqliteConfigTable::AddFieldScopes() {
  int rc = Execute("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return sqlite3_extended_errcode(m_db);
  rc = Execute(kCreateFieldScopeSchema);
  if (rc == SQLITE_OK) rc = Execute("COMMIT");
  if (rc != SQLITE_OK) {
    // The code is fetched before ROLLBACK, whose own result would replace it. A COMMIT that failed
    // comes here too, since it can leave the transaction open.
    rc = sqlite3_extended_errcode(m_db);
    Execute("ROLLBACK");
  }
  return rc;
}

int SqliteConfigTable::QueryFieldScopes(std::map<std::string, bool>& scopes) {
  scopes.clear();
  if (!m_db) return -1;
  SqliteStatement statement;
  const int prepared = statement.Prepare(m_db, kQueryScopes);
  if (prepared != SQLITE_OK) {
    // A file of the layout before the scopes, opened for reading only,
    // names no field: every field has its default.
    if ((prepared & 0xff) == SQLITE_ERROR && !HasTable("local_config_field_scope")) return 0;
    Fail("reading the field scopes from");
    return -1;
  }
  int rc;
  while ((rc = sqlite3_step(statement.Get())) == SQLITE_ROW) {
    // The flag is true for 'workstation' and false for 'roaming'.
    scopes[ColumnBytes(statement.Get(), 0)] = ColumnBytes(statement.Get(), 1) == kWorkstation;
  }
  // The snapshot is checked after the last row, so that the check covers the whole read. The map
  // is emptied on failure so that the caller never sees part of the scopes.
  if (rc != SQLITE_DONE || !SnapshotHeld()) {
    scopes.clear();
    Fail("reading the field scopes from");
    return -1;
  }
  return 0;
}

int SqliteConfigTable::StoreFieldScope(const std::string& field, bool workstation) {
  if (!m_db) return -1;
  if (RefusesWrites()) return -1;
  SqliteStatement statement;
  int rc = statement.Prepare(m_db, kStoreScope);
  if (rc == SQLITE_OK) {
    if (!BindText(statement.Get(), 1, field) ||
        !BindText(statement.Get(), 2, workstation ? kWorkstation : kRoaming)) {
      rc = sqlite3_extended_errcode(m_db);
    } else {
      rc = sqlite3_step(statement.Get());
      // A finished step counts as SQLITE_OK, so the one test below covers preparing, binding and
      // stepping.
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  if (rc != SQLITE_OK) {
    Fail("writing the field scopes to");
    return -1;
  }
  return 0;
}

// An empty text with version 0 and a result of 0 means that no defaults were found; -1 is kept for
// errors.
int SqliteConfigTable::QuerySiteDefaults(std::string& text, std::int64_t& version) {
  text.clear();
  version = 0;
  if (!m_db) return -1;
  // A reader that may store nothing finds nothing stored for a user without
  // settings, as before the site had defaults.
  if (!m_store) return 0;
  SqliteStatement statement;
  const int prepared = statement.Prepare(m_db, kQuerySiteDefaults);
  if (prepared != SQLITE_OK) {
    // The mask reduces an extended code to its primary one. SQLITE_ERROR covers any SQL error, so
    // HasTable is what tells a missing table, which is no failure, from the rest.
    if ((prepared & 0xff) == SQLITE_ERROR && !HasTable("local_config_site_default")) return 0;
    Fail("reading the site's defaults from");
    return -1;
  }
  const int rc = sqlite3_step(statement.Get());
  if (rc == SQLITE_ROW) {
    text = ColumnBytes(statement.Get(), 0);
    version = sqlite3_column_int64(statement.Get(), 1);
  } else if (rc != SQLITE_DONE) {
    Fail("reading the site's defaults from");
    return -1;
  }
  return 0;
}

// Returns 0 when the row was written, 1 when the stored version is the same or newer and stays,
// and -1 on failure.
int SqliteConfigTable::StoreSiteDefaults(const std::string& text, std::int64_t version) {
  if (!m_db) return -1;
  if (RefusesWrites()) return -1;
  if (Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    Fail("storing the site's defaults in");
    return -1;
  }
  // A file made before the site's defaults gets their table when they are
  // first stored, and until then holds none.
  int rc = Execute(kCreateSiteDefaultSchema);
  if (rc == SQLITE_OK) {
    // The block destroys the statement before COMMIT or ROLLBACK runs.
    SqliteStatement statement;
    rc = statement.Prepare(m_db, kStoreSiteDefaults);
    if (rc == SQLITE_OK) {
      if (!BindInt64(statement.Get(), 1, version) || !BindText(statement.Get(), 2, text)) {
        rc = sqlite3_extended_errcode(m_db);
      } else {
        rc = sqlite3_step(statement.Get());
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
    }
  }
  // One changed row means inserted or replaced, none means that the version test in
  // kStoreSiteDefaults held the write back. An ordinary outcome either way, so the transaction is
  // committed in both cases.
  const bool stored = rc == SQLITE_OK && sqlite3_changes(m_db) == 1;
  if (rc == SQLITE_OK) rc = Execute("COMMIT");
  if (rc == SQLITE_OK) return stored ? 0 : 1;
  // Code and message are both copied before ROLLBACK, which would overwrite them on the
  // connection.
  const int code = sqlite3_extended_errcode(m_db);
  const std::string reason = sqlite3_errmsg(m_db);
  Execute("ROLLBACK");
  Fail("storing the site's defaults in", code, reason);
  return -1;
}

int SqliteConfigTable::ListKeys(std::vector<LocalConfigKey>& keys) {
  keys.clear();
  if (!m_db) return -1;
  SqliteStatement statement;
  int rc = statement.Prepare(m_db, kListKeys);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(statement.Get())) == SQLITE_ROW) {
      keys.emplace_back(ColumnBytes(statement.Get(), 0), ColumnBytes(statement.Get(), 1));
    }
  }
  // A failed prepare skips the loop and arrives here with its error code, so this test covers it
  // as well as a step that failed midway.
  if (rc != SQLITE_DONE) {
    keys.clear();
    Fail("reading the keys of");
    return -1;
  }
  return 0;
}

int SqliteConfigTable::HoldKey(const LocalConfigKey&) { return m_db ? 0 : -1; }

}  // namespace LocalDBLogical
