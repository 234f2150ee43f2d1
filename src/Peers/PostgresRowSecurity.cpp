// Row-level security of the PostgreSQL peer's tables (see
// PostgresSecureScript.h): securing them with the script the package ships,
// and telling whether it binds the session's role.
#include <libpq-fe.h>

#include "PostgresConfigTable.h"
#include "PostgresConnection.h"
#include "PostgresSchema.h"
#include "PostgresSecureScript.h"

namespace LocalDBLogical {

namespace {

const char kSecuring[] = "keeping each role to its own rows in";
const char kReadingSecurity[] = "reading the row-level security of";

const char kInsufficientPrivilege[] = "42501";

// The settings tables beside local_config, whatever the search_path found
// it in, with row-level security on, and each one's policies. The tables
// are the script's: the ones it secured are the ones reported.
const char kSecuredTables[] =
    "SELECT c.relname, coalesce(string_agg(p.polname, ' ' ORDER BY p.polname), '')"
    " FROM pg_class AS c LEFT JOIN pg_policy AS p ON p.polrelid = c.oid"
    " WHERE c.relnamespace = (SELECT relnamespace FROM pg_class"
    " WHERE oid = to_regclass('local_config'))"
    " AND c.relkind = 'r' AND c.relrowsecurity"
    " GROUP BY c.relname ORDER BY c.relname";

const char kOwner[] =
    "SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = to_regclass('local_config')";

}  // namespace

bool PostgresConfigTable::RefusedForPrivilege() const {
  return m_lastErrorState == kInsufficientPrivilege;
}

const std::string& PostgresConfigTable::LastRefusal() const { return m_lastRefusal; }

bool PostgresConfigTable::KnowAccess() {
  if (m_access.known) return true;
  const std::string sql = std::string("SELECT ") + PostgresSchema::kAccessColumns;
  const PostgresConnection::Result result = Run(kReadingSecurity, sql, {});
  if (!result) return false;
  m_access = PostgresSchema::AccessOf(result, 0);
  return true;
}

int PostgresConfigTable::OwnRowsOnly(std::string& role) {
  role.clear();
  if (!KnowAccess()) return -1;
  role = m_access.role;
  return m_access.ownRowsOnly ? 1 : 0;
}

int PostgresConfigTable::SecureRows(std::vector<SecuredTable>& tables, std::string& owner) {
  tables.clear();
  owner.clear();
  if (m_inRun || m_readOnly) {
    m_connection.SetError(std::string(kSecuring) + " " + ServerText() + " refused: " +
                          (m_readOnly ? "the database was opened for reading only"
                                      : "a change of one user's settings is in progress"));
    Failed(std::string());
    return -1;
  }
  const PostgresConnection::Result before = Run(kReadingSecurity, kSecuredTables, {});
  if (!before) return -1;
  std::vector<std::string> wereOn;
  for (int row = 0; row < PQntuples(before.get()); ++row) {
    wereOn.push_back(PostgresConnection::Value(before, row, 0));
  }
  // The script holds its own BEGIN and COMMIT. The server skips what
  // follows a statement that fails, and leaves the transaction aborted
  // until it is rolled back.
  const PostgresConnection::Result done = m_connection.ExecuteScript(kSecuring,
                                                                     PostgresSecureScript());
  if (!PostgresConnection::Committed(done)) {
    const std::string reason =
        done ? std::string(kSecuring) + " " + ServerText() + " failed: the server rolled back"
             : m_connection.LastError();
    const std::string state = done ? std::string() : m_connection.LastSqlState();
    if (m_connection.IsOpen() && PQtransactionStatus(m_connection.Handle()) != PQTRANS_IDLE) {
      m_connection.ExecuteScript("rolling back in", "ROLLBACK");
    }
    m_connection.SetError(reason);
    Failed(state);
    return -1;
  }
  const PostgresConnection::Result after = Run(kReadingSecurity, kSecuredTables, {});
  if (!after) return -1;
  for (int row = 0; row < PQntuples(after.get()); ++row) {
    SecuredTable table;
    table.name = PostgresConnection::Value(after, row, 0);
    for (const std::string& on : wereOn) table.wasOn = table.wasOn || on == table.name;
    const std::string policies = PostgresConnection::Value(after, row, 1);
    for (std::size_t at = 0; at < policies.size();) {
      const std::size_t space = policies.find(' ', at);
      const std::size_t end = space == std::string::npos ? policies.size() : space;
      if (end > at) table.policies.push_back(policies.substr(at, end - at));
      at = end + 1;
    }
    tables.push_back(table);
  }
  const PostgresConnection::Result owned = Run(kReadingSecurity, kOwner, {});
  if (!owned) return -1;
  owner = PostgresConnection::Value(owned, 0, 0);
  return 0;
}

}  // namespace LocalDBLogical
