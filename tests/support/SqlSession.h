// A libpq connection of a test's own, as an administrator or another program
// (psql) would open one: to look at what a peer stored, to hold a lock while
// the peer works, or to set up roles and databases. Statements are the
// test's own constants; values go in as bound parameters.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

class SqlSession {
 public:
  explicit SqlSession(const std::string& uri) : m_conn(PQconnectdb(uri.c_str())) {
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    if (PQstatus(m_conn) != CONNECTION_OK) m_error = PQerrorMessage(m_conn);
  }
  ~SqlSession() { PQfinish(m_conn); }
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  bool Connected() const { return PQstatus(m_conn) == CONNECTION_OK; }
  const std::string& Error() const { return m_error; }

  // Runs `sql` (several statements when there are no values); true when
  // it succeeded. The rows of the last statement are kept for Rows.
  bool Run(const std::string& sql, const std::vector<std::string>& values = {}) {
    std::vector<const char*> texts;
    for (const std::string& value : values) texts.push_back(value.c_str());
    PGresult* result = values.empty()
                           ? PQexec(m_conn, sql.c_str())
                           : PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()),
                                          nullptr, texts.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    m_rows.clear();
    if (ok) {
      for (int row = 0; row < PQntuples(result); ++row) {
        std::vector<std::string> columns;
        for (int column = 0; column < PQnfields(result); ++column) {
          columns.emplace_back(PQgetvalue(result, row, column),
                               static_cast<std::size_t>(PQgetlength(result, row, column)));
        }
        m_rows.push_back(columns);
      }
      m_error.clear();
    } else {
      m_error = PQresultErrorMessage(result);
    }
    PQclear(result);
    return ok;
  }

  // The first value of the first row of `sql`; empty when there is none or
  // the statement failed.
  std::string Value(const std::string& sql, const std::vector<std::string>& values = {}) {
    if (!Run(sql, values) || m_rows.empty() || m_rows[0].empty()) return std::string();
    return m_rows[0][0];
  }

  const std::vector<std::vector<std::string>>& Rows() const { return m_rows; }

 private:
  PGconn* m_conn;
  std::string m_error;
  std::vector<std::vector<std::string>> m_rows;
};
