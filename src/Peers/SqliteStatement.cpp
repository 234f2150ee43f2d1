/*
 * Holds one compiled SQLite statement per object, and copies values into a statement's parameters,
 * numbered from 1, and out of its columns, numbered from 0.
 */
#include "SqliteStatement.h"

namespace LocalDBLogical {

SqliteStatement::~SqliteStatement() { Finalize(); }

int SqliteStatement::Prepare(sqlite3* db, const char* sql) {
  Finalize();
  const int rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
  if (rc != SQLITE_OK) Finalize();
  return rc;
}

void SqliteStatement::Finalize() {
  // Finalizing null does nothing, so this may run before any Prepare and again in the destructor.
  sqlite3_finalize(m_statement);
  m_statement = nullptr;
}

bool BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT has SQLite copy the bytes during the call, so a temporary string may be
  // bound.
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8) == SQLITE_OK;
}

bool BindInt64(sqlite3_stmt* statement, int index, std::int64_t value) {
  return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value)) == SQLITE_OK;
}

std::string ColumnBytes(sqlite3_stmt* statement, int column) {
  // Fetched before the size, since the fetch may convert the value; NULL and empty text both give
  // an empty string.
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (data == nullptr || size <= 0) return std::string();
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace LocalDBLogical
