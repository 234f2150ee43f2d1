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

const char kWorkstation[] = "workstation";
const char kRoaming[] = "roaming";

}  // namespace

const char SqliteConfigTable::kCreateFieldScopeSchema[] =
    "CREATE TABLE IF NOT EXISTS local_config_field_scope ("
    " name TEXT PRIMARY KEY,"
    " scope TEXT NOT NULL CHECK (scope IN ('workstation', 'roaming')));"
    "PRAGMA user_version = 2;";

int SqliteConfigTable::AddFieldScopes() {
  int rc = Execute("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return sqlite3_extended_errcode(m_db);
  rc = Execute(kCreateFieldScopeSchema);
  if (rc == SQLITE_OK) rc = Execute("COMMIT");
  if (rc != SQLITE_OK) {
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
    scopes[ColumnBytes(statement.Get(), 0)] = ColumnBytes(statement.Get(), 1) == kWorkstation;
  }
  if (rc != SQLITE_DONE || !SnapshotHeld()) {
    scopes.clear();
    Fail("reading the field scopes from");
    return -1;
  }
  return 0;
}

int SqliteConfigTable::StoreFieldScope(const std::string& field, bool workstation) {
  if (!m_db) return -1;
  if (!m_store) {
    Fail("database file '" + m_path + "' was opened for reading only");
    return -1;
  }
  SqliteStatement statement;
  int rc = statement.Prepare(m_db, kStoreScope);
  if (rc == SQLITE_OK) {
    if (!BindText(statement.Get(), 1, field) ||
        !BindText(statement.Get(), 2, workstation ? kWorkstation : kRoaming)) {
      rc = sqlite3_extended_errcode(m_db);
    } else {
      rc = sqlite3_step(statement.Get());
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  if (rc != SQLITE_OK) {
    Fail("writing the field scopes to");
    return -1;
  }
  return 0;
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
  if (rc != SQLITE_DONE) {
    keys.clear();
    Fail("reading the keys of");
    return -1;
  }
  return 0;
}

int SqliteConfigTable::HoldKey(const LocalConfigKey&) { return m_db ? 0 : -1; }

}  // namespace LocalDBLogical
