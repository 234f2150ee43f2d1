// The site policy of the Sqlite peer (see ISitePolicyStore): one row of
// local_config_policy per revision. A file made before the policy gets its
// tables with the first store, and until then holds none; so does a file
// opened for reading only, which stores nothing. The change feed of the file
// (SqliteChangeFeed) tells its watchers of a new revision, and of a key
// told of (TellKey), by reading them beside the watched document.
#include <sqlite3.h>

#include "SqliteConfigTable.h"
#include "SqliteStatement.h"
#include "UtcTime.h"

namespace LocalDBLogical {

namespace {

const char kQueryPolicy[] =
    "SELECT document FROM local_config_policy ORDER BY revision DESC LIMIT 1";

const char kInsertPolicy[] =
    "INSERT INTO local_config_policy"
    " (revision, document, stored_at, stored_by, stored_on, stored_with)"
    " SELECT coalesce(max(revision), 0) + 1, ?1, ?2, nullif(?3, ''), nullif(?4, ''),"
    " nullif(?5, '') FROM local_config_policy";

const char kListPolicy[] =
    "SELECT revision, stored_at, document, stored_by, stored_on, stored_with"
    " FROM local_config_policy ORDER BY revision DESC";

const char kTellKey[] =
    "INSERT INTO local_config_notice (key_first, key_second, told) VALUES (?1, ?2, 1)"
    " ON CONFLICT (key_first, key_second) DO UPDATE SET told = told + 1";

const char kReadingPolicy[] = "reading the site policy from";
const char kStoringPolicy[] = "storing the site policy in";
const char kTellingKey[] = "telling the watchers of the settings in";

// A statement naming a table that the file lacks fails to prepare with
// SQLITE_ERROR.
bool Missing(int prepared) { return (prepared & 0xff) == SQLITE_ERROR; }

}  // namespace

const char SqliteConfigTable::kCreatePolicySchema[] =
    "CREATE TABLE IF NOT EXISTS local_config_policy ("
    " revision INTEGER PRIMARY KEY,"
    " document TEXT NOT NULL,"
    " stored_at TEXT NOT NULL,"
    " stored_by TEXT,"
    " stored_on TEXT,"
    " stored_with TEXT);"
    "CREATE TABLE IF NOT EXISTS local_config_notice ("
    " key_first TEXT NOT NULL,"
    " key_second TEXT NOT NULL,"
    " told INTEGER NOT NULL,"
    " PRIMARY KEY (key_first, key_second));";

int SqliteConfigTable::QueryPolicy(std::string& text) {
  text.clear();
  if (!m_db) return -1;
  if (m_policyQuery == nullptr) {
    const int prepared = sqlite3_prepare_v2(m_db, kQueryPolicy, -1, &m_policyQuery, nullptr);
    if (prepared != SQLITE_OK) {
      m_policyQuery = nullptr;
      if (Missing(prepared) && !HasTable("local_config_policy")) return 0;
      Fail(kReadingPolicy);
      return -1;
    }
  }
  int rc;
  {
    StatementUse use(m_policyQuery);
    rc = sqlite3_step(m_policyQuery);
    if (rc == SQLITE_ROW) text = ColumnBytes(m_policyQuery, 0);
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    text.clear();
    Fail(kReadingPolicy);
    return -1;
  }
  if (RefusesTornRead()) {
    text.clear();
    return -1;
  }
  return 0;
}

int SqliteConfigTable::StorePolicy(const std::string& expected, const std::string& next,
                                   std::int64_t& revision) {
  revision = 0;
  if (!m_db) return -1;
  if (RefusesWrites()) return -1;
  // The write lock, taken up front, keeps every other changer of the file
  // out from the comparison to the commit.
  if (Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    Fail(kStoringPolicy);
    return -1;
  }
  int answer = 0;
  int rc = Execute(kCreatePolicySchema);
  std::string current;
  if (rc == SQLITE_OK) {
    SqliteStatement query;
    rc = query.Prepare(m_db, kQueryPolicy);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(query.Get());
      if (rc == SQLITE_ROW) current = ColumnBytes(query.Get(), 0);
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  if (rc == SQLITE_OK && current != expected) answer = 2;
  if (rc == SQLITE_OK && answer == 0 && current == next) answer = 1;
  if (rc == SQLITE_OK && answer == 0) {
    const RevisionAuthor author = m_authorSource ? m_authorSource() : RevisionAuthor();
    SqliteStatement insert;
    rc = insert.Prepare(m_db, kInsertPolicy);
    if (rc == SQLITE_OK) {
      if (!BindText(insert.Get(), 1, next) || !BindText(insert.Get(), 2, CurrentUtcTime()) ||
          !BindText(insert.Get(), 3, author.user) ||
          !BindText(insert.Get(), 4, author.workstation) ||
          !BindText(insert.Get(), 5, author.program)) {
        rc = sqlite3_extended_errcode(m_db);
      } else {
        rc = sqlite3_step(insert.Get());
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
    }
    if (rc == SQLITE_OK) revision = sqlite3_last_insert_rowid(m_db);
  }
  // Nothing stored: the transaction ends without a change (the tables
  // created in it go too).
  if (rc == SQLITE_OK) rc = Execute(answer == 0 ? "COMMIT" : "ROLLBACK");
  if (rc == SQLITE_OK) {
    if (answer != 0) revision = 0;
    return answer;
  }
  revision = 0;
  const int code = sqlite3_extended_errcode(m_db);
  const std::string reason = sqlite3_errmsg(m_db);
  Execute("ROLLBACK");
  Fail(kStoringPolicy, code, reason);
  return -1;
}

int SqliteConfigTable::ListPolicyRevisions(std::vector<PolicyRevision>& revisions) {
  revisions.clear();
  if (!m_db) return -1;
  SqliteStatement statement;
  const int prepared = statement.Prepare(m_db, kListPolicy);
  if (prepared != SQLITE_OK) {
    if (Missing(prepared) && !HasTable("local_config_policy")) return 0;
    Fail(kReadingPolicy);
    return -1;
  }
  int rc;
  while ((rc = sqlite3_step(statement.Get())) == SQLITE_ROW) {
    PolicyRevision revision;
    revision.number = sqlite3_column_int64(statement.Get(), 0);
    revision.storedAt = ColumnBytes(statement.Get(), 1);
    revision.text = ColumnBytes(statement.Get(), 2);
    revision.current = revisions.empty();
    revision.author.user = ColumnBytes(statement.Get(), 3);
    revision.author.workstation = ColumnBytes(statement.Get(), 4);
    revision.author.program = ColumnBytes(statement.Get(), 5);
    revisions.push_back(revision);
  }
  if (rc != SQLITE_DONE || !SnapshotHeld()) {
    revisions.clear();
    Fail(kReadingPolicy);
    return -1;
  }
  return 0;
}

int SqliteConfigTable::TellKey(const LocalConfigKey& key) {
  if (!m_db) return -1;
  if (RefusesWrites()) return -1;
  // Inside the caller's transaction when one is open, else in one of its own.
  const bool own = sqlite3_get_autocommit(m_db) != 0;
  if (own && Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    Fail(kTellingKey);
    return -1;
  }
  int rc = Execute(kCreatePolicySchema);
  if (rc == SQLITE_OK) {
    SqliteStatement tell;
    rc = tell.Prepare(m_db, kTellKey);
    if (rc == SQLITE_OK) {
      if (!BindText(tell.Get(), 1, key.first) || !BindText(tell.Get(), 2, key.second)) {
        rc = sqlite3_extended_errcode(m_db);
      } else {
        rc = sqlite3_step(tell.Get());
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
    }
  }
  if (rc == SQLITE_OK && own) rc = Execute("COMMIT");
  if (rc == SQLITE_OK) return 0;
  const int code = sqlite3_extended_errcode(m_db);
  const std::string reason = sqlite3_errmsg(m_db);
  if (own) Execute("ROLLBACK");
  Fail(kTellingKey, code, reason);
  return -1;
}

}  // namespace LocalDBLogical
