/*
 * Keeps numbered revisions of each key's document, and the setting for how many to keep. The
 * caller passes in the document now stored, and it is compared with the newest revision: one that
 * no revision holds is recorded before it is replaced, and until then is listed and found under
 * the next free number. Prepare compiles every statement at once, while PrepareOnUse only checks
 * the columns and leaves each statement to its first use; one of them must run first, since both
 * settle whether the author's columns are used. Nothing here opens a transaction, so steps that
 * must succeed together need the caller's.
 */
#include "SqliteHistory.h"

#include <algorithm>
#include <iterator>

#include "BuiltText.h"

namespace LocalDBLogical {

namespace {

// The comparison with the current document runs inside SQLite, so the newest document need not be
// copied out to learn whether it is the same.
const char kNewest[] =
    "SELECT revision, document = ?3 FROM local_config_revision"
    " WHERE key_first = ?1 AND key_second = ?2 ORDER BY revision DESC LIMIT 1";

const char kInsert[] =
    "INSERT INTO local_config_revision (key_first, key_second, revision, stored_at, document,"
    " stored_by, stored_on, stored_with) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// A file whose history predates the authors, opened for reading only: it
// is never written.
const char kInsertWithoutAuthors[] =
    "INSERT INTO local_config_revision (key_first, key_second, revision, stored_at, document)"
    " VALUES (?1, ?2, ?3, ?4, ?5)";

const char kPrune[] =
    "DELETE FROM local_config_revision"
    " WHERE key_first = ?1 AND key_second = ?2 AND revision <= ?3";

const char kKeep[] = "SELECT value FROM local_config_setting WHERE name = 'history_keep'";

// The cast makes length count bytes, not characters: in a UTF-8 file "é" counts 2. This matches
// the size() that List gives a document no revision holds.
const char kList[] =
    "SELECT revision, stored_at, length(CAST(document AS BLOB)), document = ?3,"
    " stored_by, stored_on, stored_with"
    " FROM local_config_revision WHERE key_first = ?1 AND key_second = ?2"
    " ORDER BY revision DESC";

// The three NULLs stand where the author's columns would, so List reads the same column numbers
// from either query.
const char kListWithoutAuthors[] =
    "SELECT revision, stored_at, length(CAST(document AS BLOB)), document = ?3, NULL, NULL, NULL"
    " FROM local_config_revision WHERE key_first = ?1 AND key_second = ?2"
    " ORDER BY revision DESC";

// The author's columns, added to the revisions of a file made before they
// were kept; none of them is ever data.
const char* const kAuthorColumns[] = {"stored_by", "stored_on", "stored_with"};

// For a table that does not exist this gives no rows and no error.
const char kRevisionColumns[] = "SELECT name FROM pragma_table_info('local_config_revision')";

const char kQuery[] =
    "SELECT document FROM local_config_revision"
    " WHERE key_first = ?1 AND key_second = ?2 AND revision = ?3";

const char kSetKeep[] =
    "INSERT INTO local_config_setting (name, value) VALUES ('history_keep', ?1)"
    " ON CONFLICT (name) DO UPDATE SET value = excluded.value";

// Each key keeps its newest revision (its current document) and `keep`
// before it.
const char kPruneAll[] =
    "DELETE FROM local_config_revision AS r WHERE r.revision <= ("
    "SELECT max(m.revision) FROM local_config_revision AS m"
    " WHERE m.key_first = r.key_first AND m.key_second = r.key_second) - ?1 - 1";

// Every statement that takes a key has its two texts as parameters 1 and 2; other values begin at
// 3.
bool BindKey(sqlite3_stmt* statement, const LocalConfigKey& key) {
  return BindText(statement, 1, key.first) && BindText(statement, 2, key.second);
}

// An unknown part is NULL.
bool BindPart(sqlite3_stmt* statement, int index, const std::string& part) {
  return part.empty() ? sqlite3_bind_null(statement, index) == SQLITE_OK
                      : BindText(statement, index, part);
}

// How many of the author's columns the file's revisions have; -1 on error.
int AuthorColumnsIn(sqlite3* db) {
  SqliteStatement statement;
  if (statement.Prepare(db, kRevisionColumns) != SQLITE_OK) return -1;
  int found = 0;
  int rc;
  while ((rc = sqlite3_step(statement.Get())) == SQLITE_ROW) {
    const std::string name = ColumnBytes(statement.Get(), 0);
    // Column names are unique within a table, so a count equal to the size of kAuthorColumns means
    // that all of them are there.
    for (const char* column : kAuthorColumns) found += name == column ? 1 : 0;
  }
  return rc == SQLITE_DONE ? found : -1;
}

// Every column that the statements read or write, by table.
const char* const kLayout[][2] = {
    {"local_config_revision", "key_first"},  {"local_config_revision", "key_second"},
    {"local_config_revision", "revision"},   {"local_config_revision", "stored_at"},
    {"local_config_revision", "document"},   {"local_config_revision", "stored_by"},
    {"local_config_revision", "stored_on"},  {"local_config_revision", "stored_with"},
    {"local_config_setting", "name"},        {"local_config_setting", "value"}};

// Whether both tables have every column of kLayout, looked up in the schema
// that the connection has read, without compiling any SQL.
bool HasLayoutColumns(sqlite3* db) {
  for (const auto& column : kLayout) {
    // The null outputs ask only whether the column exists; a missing table or column gives an
    // error code.
    if (sqlite3_table_column_metadata(db, "main", column[0], column[1], nullptr, nullptr, nullptr,
                                      nullptr, nullptr) != SQLITE_OK) {
      return false;
    }
  }
  return true;
}

// The code of a failed step or bind, for the caller's message.
int Failure(sqlite3_stmt* statement) {
  // A failure must never be reported as SQLITE_OK, which callers take for success, so SQLITE_ERROR
  // stands in when the connection holds no error.
  const int rc = sqlite3_extended_errcode(sqlite3_db_handle(statement));
  return rc == SQLITE_OK ? SQLITE_ERROR : rc;
}

// A file made before a change of the number kept by default keeps the one
// it was made with: the setting is only ever added.
constexpr auto kCreateSchemaText =
    "CREATE TABLE IF NOT EXISTS local_config_revision ("
    " key_first TEXT NOT NULL,"
    " key_second TEXT NOT NULL,"
    " revision INTEGER NOT NULL,"
    " stored_at TEXT,"
    " document TEXT NOT NULL,"
    " stored_by TEXT,"
    " stored_on TEXT,"
    " stored_with TEXT,"
    " PRIMARY KEY (key_first, key_second, revision));"
    "CREATE TABLE IF NOT EXISTS local_config_setting ("
    " name TEXT PRIMARY KEY,"
    " value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO local_config_setting (name, value) VALUES ('history_keep', " +
    Decimal<ILocalConfigHistory::kDefaultKeep>() + ");";

}  // namespace

// The pointer stays valid for the whole run because the text it points into has static storage.
const char* const SqliteHistory::kCreateSchema = kCreateSchemaText.c_str();

// The order matters: Finalize empties the slots, since Use would keep a statement compiled
// earlier, and clears m_hasAuthors, which must then be set before InsertSql and ListSql choose
// their text. If one statement does not compile, none is kept.
bool SqliteHistory::Prepare(sqlite3* db) {
  Finalize();
  // A file with only some of the author's columns, or one whose columns could not be read (-1), is
  // treated as having none.
  m_hasAuthors = AuthorColumnsIn(db) == static_cast<int>(std::size(kAuthorColumns));
  const bool prepared =
      Use(db, m_newest, kNewest) && Use(db, m_insert, InsertSql()) && Use(db, m_prune, kPrune) &&
      Use(db, m_keep, kKeep) && Use(db, m_list, ListSql()) && Use(db, m_query, kQuery) &&
      Use(db, m_setKeep, kSetKeep) && Use(db, m_pruneAll, kPruneAll);
  if (!prepared) Finalize();
  return prepared;
}

// Accepts only a file with every column of kLayout, so a bad layout is noticed here although no
// statement is compiled yet. On false nothing is prepared.
bool SqliteHistory::PrepareOnUse(sqlite3* db) {
  Finalize();
  if (!HasLayoutColumns(db)) return false;
  // No count is needed: kLayout includes the three author's columns, and all were just found.
  m_hasAuthors = true;
  return true;
}

const char* SqliteHistory::InsertSql() const {
  return m_hasAuthors ? kInsert : kInsertWithoutAuthors;
}

const char* SqliteHistory::ListSql() const { return m_hasAuthors ? kList : kListWithoutAuthors; }

// A statement is compiled once and reused until Finalize. A null result tells the caller that the
// SQL did not compile, and Unprepared then gives the code.
sqlite3_stmt* SqliteHistory::Use(sqlite3* db, SqliteStatement& slot, const char* sql) {
  if (slot.Get() == nullptr) slot.Prepare(db, sql);
  return slot.Get();
}

// Call it directly after the Use that returned null: another call on the connection would replace
// the error it reads.
int SqliteHistory::Unprepared(sqlite3* db) {
  const int rc = sqlite3_extended_errcode(db);
  return rc == SQLITE_OK ? SQLITE_ERROR : rc;
}

bool SqliteHistory::HasAuthors() const { return m_hasAuthors; }

// Adds only what is missing: a file that already has stored_by gets the other two, and a second
// run changes nothing. m_hasAuthors and statements already compiled are left alone, so the new
// columns come into use only after Prepare or PrepareOnUse runs again.
int SqliteHistory::AddAuthors(sqlite3* db) {
  SqliteStatement statement;
  int rc = statement.Prepare(db, kRevisionColumns);
  if (rc != SQLITE_OK) return rc;
  std::vector<std::string> present;
  while ((rc = sqlite3_step(statement.Get())) == SQLITE_ROW) {
    present.push_back(ColumnBytes(statement.Get(), 0));
  }
  if (rc != SQLITE_DONE) return Failure(statement.Get());
  // The names are copied out and the statement is finalized first, so that it no longer reads the
  // table's schema when ALTER TABLE changes it.
  statement.Finalize();
  for (const char* column : kAuthorColumns) {
    if (std::find(present.begin(), present.end(), column) != present.end()) continue;
    // A column name cannot be a bound parameter, so it is joined into the text. Rows already there
    // get NULL in the new column, which is how an unknown author is stored.
    const std::string add = std::string("ALTER TABLE local_config_revision ADD COLUMN ") + column +
                            " TEXT";
    rc = sqlite3_exec(db, add.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return sqlite3_extended_errcode(db);
  }
  return SQLITE_OK;
}

void SqliteHistory::Finalize() {
  m_hasAuthors = false;
  for (SqliteStatement* statement :
       {&m_newest, &m_insert, &m_prune, &m_keep, &m_list, &m_query, &m_setKeep, &m_pruneAll}) {
    statement->Finalize();
  }
}

// When the key has no revision the result is SQLITE_OK and `newest` is left untouched, so callers
// pass a fresh one and look at `exists`.
int SqliteHistory::FindNewest(sqlite3* db, const LocalConfigKey& key, const std::string& current,
                              Newest& newest) {
  sqlite3_stmt* statement = Use(db, m_newest, kNewest);
  if (statement == nullptr) return Unprepared(db);
  StatementUse use(statement);
  if (!BindKey(statement, key) || !BindText(statement, 3, current)) return Failure(statement);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return SQLITE_OK;
  if (rc != SQLITE_ROW) return Failure(statement);
  newest.exists = true;
  newest.number = sqlite3_column_int64(statement, 0);
  newest.holdsCurrent = sqlite3_column_int(statement, 1) == 1;
  return SQLITE_OK;
}

// A null storedAt stores NULL, for a document whose time of storing is not known.
int SqliteHistory::Insert(sqlite3* db, const LocalConfigKey& key, std::int64_t number,
                          const std::string* storedAt, const std::string& text,
                          const RevisionAuthor& author) {
  sqlite3_stmt* statement = Use(db, m_insert, InsertSql());
  if (statement == nullptr) return Unprepared(db);
  StatementUse use(statement);
  const bool bound = BindKey(statement, key) && BindInt64(statement, 3, number) &&
                     (storedAt ? BindText(statement, 4, *storedAt)
                               : sqlite3_bind_null(statement, 4) == SQLITE_OK) &&
                     BindText(statement, 5, text) &&
                     (!m_hasAuthors ||
                      (BindPart(statement, 6, author.user) &&
                       BindPart(statement, 7, author.workstation) &&
                       BindPart(statement, 8, author.program)));
  if (!bound || sqlite3_step(statement) != SQLITE_DONE) return Failure(statement);
  return SQLITE_OK;
}

// Gives `text` the next number and then prunes. If the newest revision is 4 and does not hold
// `current`, `current` becomes 5, without time or author, and `text` becomes 6; if it does hold
// it, `text` becomes 5. An empty `current` means that nothing was stored. Run it in the
// transaction that writes the document, or the history and the document can differ after a
// failure.
int SqliteHistory::Record(sqlite3* db, const LocalConfigKey& key, const std::string& current,
                          const std::string& text, const std::string& now,
                          const RevisionAuthor& author) {
  Newest newest;
  int rc = FindNewest(db, key, current, newest);
  if (rc != SQLITE_OK) return rc;
  // Numbers go on from the newest and not from a count of rows. Pruning spares the newest, so a
  // number that was pruned is not given out again.
  std::int64_t next = newest.exists ? newest.number + 1 : 1;
  // A current document that no revision holds would otherwise be lost here.
  if (!current.empty() && !newest.holdsCurrent) {
    rc = Insert(db, key, next++, nullptr, current, RevisionAuthor());
    if (rc != SQLITE_OK) return rc;
  }
  rc = Insert(db, key, next, &now, text, author);
  if (rc != SQLITE_OK) return rc;
  std::int64_t keep = ILocalConfigHistory::kDefaultKeep;
  rc = Keep(db, keep);
  if (rc != SQLITE_OK) return rc;
  // `next` is now the newest number, and `keep` revisions before it may stay. With keep 5, number
  // 6 prunes nothing (5 <= 5), while number 7 deletes up to 1 and leaves 2 to 7.
  if (next - 1 <= keep) return SQLITE_OK;
  sqlite3_stmt* statement = Use(db, m_prune, kPrune);
  if (statement == nullptr) return Unprepared(db);
  StatementUse use(statement);
  if (!BindKey(statement, key) || !BindInt64(statement, 3, next - 1 - keep) ||
      sqlite3_step(statement) != SQLITE_DONE) {
    return Failure(statement);
  }
  return SQLITE_OK;
}

// Lists the newest revision first and marks the one that is the stored document, adding an entry
// for it when no revision holds it. Nothing is written.
int SqliteHistory::List(sqlite3* db, const LocalConfigKey& key, const std::string& current,
                        std::vector<ConfigRevision>& revisions) {
  revisions.clear();
  sqlite3_stmt* statement = Use(db, m_list, ListSql());
  if (statement == nullptr) return Unprepared(db);
  StatementUse use(statement);
  if (!BindKey(statement, key) || !BindText(statement, 3, current)) return Failure(statement);
  bool newestHoldsCurrent = false;
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return Failure(statement);
    ConfigRevision revision;
    revision.number = sqlite3_column_int64(statement, 0);
    revision.storedAt = ColumnBytes(statement, 1);
    revision.size = static_cast<std::uint64_t>(sqlite3_column_int64(statement, 2));
    // Only the first row, the newest, decides. An older revision may hold the same text after a
    // document was changed and changed back, and is not the current one.
    if (revisions.empty()) newestHoldsCurrent = sqlite3_column_int(statement, 3) == 1;
    revision.author.user = ColumnBytes(statement, 4);
    revision.author.workstation = ColumnBytes(statement, 5);
    revision.author.program = ColumnBytes(statement, 6);
    revisions.push_back(revision);
  }
  // With no document stored, the old revisions are still listed but none is marked as current.
  if (current.empty()) return SQLITE_OK;
  if (newestHoldsCurrent) {
    // There is a front element: the flag can be true only if a row was read.
    revisions.front().current = true;
    return SQLITE_OK;
  }
  ConfigRevision unrecorded;
  // This is the number Record would give the same document, so what is listed as 5 after a newest
  // 4 is still 5 once recorded. Time and author are left unset.
  unrecorded.number = revisions.empty() ? 1 : revisions.front().number + 1;
  unrecorded.size = current.size();
  unrecorded.current = true;
  revisions.insert(revisions.begin(), unrecorded);
  return SQLITE_OK;
}

// A number that does not exist is no error: the result is SQLITE_OK with `found` false. This also
// tells a missing revision from an empty text.
int SqliteHistory::Query(sqlite3* db, const LocalConfigKey& key, const std::string& current,
                         std::int64_t number, std::string& text, bool& found) {
  text.clear();
  found = false;
  if (!current.empty()) {
    Newest newest;
    const int rc = FindNewest(db, key, current, newest);
    if (rc != SQLITE_OK) return rc;
    // Answers for the entry that List adds for an unrecorded document, so each number List shows
    // can be queried. Any other number is looked up in the table.
    if (!newest.holdsCurrent && number == (newest.exists ? newest.number + 1 : 1)) {
      text = current;
      found = true;
      return SQLITE_OK;
    }
  }
  sqlite3_stmt* statement = Use(db, m_query, kQuery);
  if (statement == nullptr) return Unprepared(db);
  StatementUse use(statement);
  if (!BindKey(statement, key) || !BindInt64(statement, 3, number)) return Failure(statement);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return SQLITE_OK;
  if (rc != SQLITE_ROW) return Failure(statement);
  text = ColumnBytes(statement, 0);
  found = true;
  return SQLITE_OK;
}

// Without a stored setting the default applies. A negative value counts as 0, which keeps the
// newest revision alone; Record's prune bound thus stays below the number it has just inserted.
int SqliteHistory::Keep(sqlite3* db, std::int64_t& keep) {
  sqlite3_stmt* statement = Use(db, m_keep, kKeep);
  if (statement == nullptr) return Unprepared(db);
  StatementUse use(statement);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) {
    keep = ILocalConfigHistory::kDefaultKeep;
    return SQLITE_OK;
  }
  if (rc != SQLITE_ROW) return Failure(statement);
  keep = sqlite3_column_int64(statement, 0);
  if (keep < 0) keep = 0;
  return SQLITE_OK;
}

// Stores the number and applies it to every key at once, not only at a key's next write. The two
// statements belong in one transaction of the caller. `keep` must be 0 or more: at -1 the bound in
// kPruneAll would reach the newest revision itself.
int SqliteHistory::SetKeep(sqlite3* db, std::int64_t keep) {
  {
    sqlite3_stmt* statement = Use(db, m_setKeep, kSetKeep);
    if (statement == nullptr) return Unprepared(db);
    StatementUse use(statement);
    if (!BindInt64(statement, 1, keep) || sqlite3_step(statement) != SQLITE_DONE) {
      return Failure(statement);
    }
  }
  // The bound is worked out for each key from its own newest number: with newest 10 and keep 3,
  // revisions up to 6 go and 7 to 10 stay. The newest is never deleted, so the maximum does not
  // shift while rows are being removed.
  sqlite3_stmt* statement = Use(db, m_pruneAll, kPruneAll);
  if (statement == nullptr) return Unprepared(db);
  StatementUse use(statement);
  if (!BindInt64(statement, 1, keep) || sqlite3_step(statement) != SQLITE_DONE) {
    return Failure(statement);
  }
  return SQLITE_OK;
}

}  // namespace LocalDBLogical
