// Small helpers for the SQLite peer's prepared statements: one statement
// owned for the connection's life, texts bound and read with their length
// (so that any byte, NUL included, is kept), and the reset that ends each use.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace LocalDBLogical {

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // SQLITE_OK, or the code why `sql` cannot be prepared (no statement kept).
  int Prepare(sqlite3* db, const char* sql);
  void Finalize();
  sqlite3_stmt* Get() const { return m_statement; }

 private:
  sqlite3_stmt* m_statement = nullptr;
};

bool BindText(sqlite3_stmt* statement, int index, const std::string& text);
bool BindInt64(sqlite3_stmt* statement, int index, std::int64_t value);
// The column's bytes exactly as stored.
std::string ColumnBytes(sqlite3_stmt* statement, int column);

// Resets a cached statement, and clears its bindings, on every way out of an
// operation.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
  ~StatementUse() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* m_statement;
};

}  // namespace LocalDBLogical
