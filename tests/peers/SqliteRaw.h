// A connection of a test's own to a SQLite file, as another program would
// open it: to look at what the peer stored or to hold the file's lock.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

class SqliteRaw {
 public:
  explicit SqliteRaw(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
    sqlite3_busy_timeout(m_db, 30000);
  }
  ~SqliteRaw() { sqlite3_close(m_db); }
  SqliteRaw(const SqliteRaw&) = delete;
  SqliteRaw& operator=(const SqliteRaw&) = delete;

  std::string Text(const char* sql, const std::vector<std::string>& values = {}) {
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        sqlite3_bind_blob(statement, static_cast<int>(i + 1), values[i].data(),
                          static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
      }
      if (sqlite3_step(statement) == SQLITE_ROW) {
        const void* data = sqlite3_column_blob(statement, 0);
        if (data) result.assign(static_cast<const char*>(data), sqlite3_column_bytes(statement, 0));
      }
    }
    sqlite3_finalize(statement);
    return result;
  }
  // Runs one statement with `values` bound as text; SQLite's code of its
  // step (SQLITE_DONE for a statement that ran to its end).
  int Run(const char* sql, const std::vector<std::string>& values) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    for (std::size_t i = 0; rc == SQLITE_OK && i < values.size(); ++i) {
      rc = sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(),
                             static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc;
  }
  int Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

 private:
  sqlite3* m_db = nullptr;
};
