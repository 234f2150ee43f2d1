// The revisions of the SQLite peer, in two tables of the settings file:
// local_config_revision (one row per kept document of a key, numbered from 1,
// with the time it was stored and who stored it) and local_config_setting (the number of
// revisions kept per key, "history_keep"). The current document is the
// key's newest revision; a current document that no revision holds (stored
// before the history was kept, or written past the peer) counts as the
// revision after the newest, of unknown time, and is kept as such by the next
// write. Works on the connection of SqliteConfigTable, which owns this object
// and runs every operation inside its own transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LocalConfigHistory.h"
#include "SqliteStatement.h"

namespace LocalDBLogical {

class SqliteHistory {
 public:
  // The layout this build writes, in the file's user_version: 1 brought
  // the history, 2 the field scopes (SqliteConfigTable::kCreateFieldScopeSchema,
  // which marks the file).
  static constexpr int kSchemaVersion = 2;
  // Creates what is missing of the history's tables and setting; run inside
  // a write transaction.
  static const char* const kCreateSchema;

  // False (nothing kept) when the file lacks the history's tables. A file
  // whose revisions lack the author's columns (made before they were kept)
  // is read with every author unknown: see HasAuthors. Every statement is
  // prepared here, which proves the tables' layout.
  bool Prepare(sqlite3* db);
  // For a file of this build's layout (its user_version says so): only the
  // author's columns are looked up now, and each statement is prepared when
  // an operation first needs it, so that a run that reads the current
  // document alone never compiles the history's SQL. False when the file's
  // revisions lack a column that this build reads; Prepare then tells.
  bool PrepareOnUse(sqlite3* db);
  void Finalize();
  // Whether the prepared file's revisions have the author's columns.
  bool HasAuthors() const;
  // Inside a write transaction: adds what is missing of the author's
  // columns to the revisions (nothing once another process has); the old
  // revisions' authors are unknown. Prepare again after it commits.
  // SQLITE_OK or the failing code.
  static int AddAuthors(sqlite3* db);

  // Inside a write transaction, before `text` replaces `current` (empty when
  // nothing is stored): keeps `text` as the newest revision, stored at `now`
  // by `author` (its role aside), the current document before it when no
  // revision holds it (of unknown author), and drops the revisions beyond
  // the number kept. SQLITE_OK or the failing code.
  int Record(sqlite3* db, const LocalConfigKey& key, const std::string& current,
             const std::string& text, const std::string& now, const RevisionAuthor& author);
  // `current` is the document stored now; both inside one read transaction.
  int List(sqlite3* db, const LocalConfigKey& key, const std::string& current,
           std::vector<ConfigRevision>& revisions);
  int Query(sqlite3* db, const LocalConfigKey& key, const std::string& current, std::int64_t number,
            std::string& text, bool& found);
  int Keep(sqlite3* db, std::int64_t& keep);
  // Inside a write transaction: the setting, and every key's revisions
  // beyond it dropped.
  int SetKeep(sqlite3* db, std::int64_t keep);

 private:
  struct Newest {
    bool exists = false;
    std::int64_t number = 0;
    bool holdsCurrent = false;
  };
  int FindNewest(sqlite3* db, const LocalConfigKey& key, const std::string& current,
                 Newest& newest);
  int Insert(sqlite3* db, const LocalConfigKey& key, std::int64_t number,
             const std::string* storedAt, const std::string& text, const RevisionAuthor& author);

  // The statement of `slot`, prepared on `db` from `sql` on its first use;
  // null, with the connection's error set, when it cannot be.
  static sqlite3_stmt* Use(sqlite3* db, SqliteStatement& slot, const char* sql);
  // The code to report when Use gave no statement.
  static int Unprepared(sqlite3* db);
  // The statements that name the author's columns when the file has them.
  const char* InsertSql() const;
  const char* ListSql() const;

  bool m_hasAuthors = false;

  SqliteStatement m_newest;
  SqliteStatement m_insert;
  SqliteStatement m_prune;
  SqliteStatement m_keep;
  SqliteStatement m_list;
  SqliteStatement m_query;
  SqliteStatement m_setKeep;
  SqliteStatement m_pruneAll;
};

}  // namespace LocalDBLogical
