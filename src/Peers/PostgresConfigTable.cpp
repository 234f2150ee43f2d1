#include "PostgresConfigTable.h"

#include <libpq-fe.h>

#include "PostgresNames.h"
#include "PostgresSchema.h"

namespace LocalDBLogical {

namespace {

const char kQuery[] =
    "SELECT document FROM local_config WHERE key_first = $1::text AND key_second = $2::text";

// The row and its notice in one statement: the notice is queued by the
// same transaction and delivered when it commits. A history of revisions
// would be one more part of this WITH list.
const std::string kStore = std::string() +
                           "WITH stored AS ("
                           " INSERT INTO local_config AS existing (key_first, key_second, document)"
                           " VALUES ($1::text, $2::text, $3::text)"
                           " ON CONFLICT (key_first, key_second) DO UPDATE"
                           " SET document = EXCLUDED.document,"
                           " revision = existing.revision + 1, stored_at = now()"
                           " RETURNING revision)"
                           " SELECT pg_notify('" +
                           PostgresNames::kChannel + "', " + PostgresNames::kKeyDigest +
                           " || ' ' || revision) FROM stored";

// Takes the key's lock and answers its id, which later runs on the same
// connection send with BEGIN in one message.
const std::string kLockKey =
    std::string() +
    "SELECT pg_advisory_xact_lock($3::integer, id), id FROM (SELECT ('x' || "
    "substr(" +
    PostgresNames::kKeyDigest + ", 1, 8))::bit(32)::integer AS id) AS lock";

// An integer as the server writes it, fit to stand in a statement.
bool IsInteger(const std::string& text) {
  return !text.empty() && text.size() < 12 &&
         text.find_first_not_of("-0123456789") == std::string::npos;
}

const char kReading[] = "reading the settings from";
const char kWriting[] = "writing the settings to";

}  // namespace

PostgresConfigTable::PostgresConfigTable()
    : m_failures(0),
      m_readOnly(false),
      m_inTransaction(false),
      m_transactionFailed(false),
      m_hasUnreadKey(false) {}

PostgresConfigTable::~PostgresConfigTable() { Close(); }

bool PostgresConfigTable::Open(const std::string& uri) {
  Close();
  m_lastError.clear();
  if (!m_connection.Open(uri) || !PostgresSchema::Prepare(m_connection)) {
    m_lastError = m_connection.LastError();
    m_connection.Close();
    return false;
  }
  return true;
}

bool PostgresConfigTable::OpenReadOnly(const std::string& uri) {
  Close();
  m_lastError.clear();
  if (!m_connection.Open(uri) || !PostgresSchema::Readable(m_connection)) {
    m_lastError = m_connection.LastError();
    m_connection.Close();
    return false;
  }
  m_readOnly = true;
  return true;
}

void PostgresConfigTable::Close() {
  m_connection.Close();
  m_readOnly = false;
  m_inTransaction = false;
  m_transactionFailed = false;
  m_hasUnreadKey = false;
}

bool PostgresConfigTable::IsOpen() const { return m_connection.Handle() != nullptr; }

const std::string& PostgresConfigTable::LastError() const { return m_lastError; }

std::size_t PostgresConfigTable::FailureCount() const { return m_failures; }

std::string PostgresConfigTable::ServerText() const { return m_connection.ServerText(); }

std::string PostgresConfigTable::MaskedUri() const { return m_connection.Target().MaskedUri(); }

PostgresConnection::Result PostgresConfigTable::Run(const char* doing, const std::string& sql,
                                                    const std::vector<const std::string*>& values,
                                                    bool script) {
  if (!IsOpen()) {
    m_connection.SetError(std::string(doing) + " the PostgreSQL database failed: it is not open");
    Failed();
    return PostgresConnection::Result();
  }
  const auto execute = [&] {
    return script ? m_connection.ExecuteScript(doing, sql)
                  : m_connection.Execute(doing, sql.c_str(), values);
  };
  PostgresConnection::Result result = execute();
  // Outside a transaction, a connection that the server dropped (a restart)
  // is opened again and the statement tried once more: a query changes
  // nothing and a store leaves the same text stored either way.
  if (!result && !m_inTransaction && !m_connection.IsOpen() && m_connection.Reconnect()) {
    result = execute();
  }
  if (!result) Failed();
  return result;
}

void PostgresConfigTable::Failed() {
  ++m_failures;
  if (m_inTransaction && m_transactionFailed) return;
  m_lastError = m_connection.LastError();
  if (m_inTransaction) m_transactionFailed = true;
}

int PostgresConfigTable::QueryConfig(const LocalConfigKey& key, std::string& text) {
  text.clear();
  const PostgresConnection::Result result = Run(kReading, kQuery, {&key.first, &key.second});
  if (!result) {
    m_hasUnreadKey = true;
    m_unreadKey = key;
    return -1;
  }
  if (m_hasUnreadKey && m_unreadKey == key) m_hasUnreadKey = false;
  text = PostgresConnection::Value(result, 0, 0);
  return 0;
}

int PostgresConfigTable::InsertConfig(const LocalConfigKey& key, const std::string& text) {
  return Store(key, text);
}

int PostgresConfigTable::UpdateConfig(const LocalConfigKey& key, const std::string& text) {
  return Store(key, text);
}

int PostgresConfigTable::Store(const LocalConfigKey& key, const std::string& text) {
  if (m_readOnly) {
    m_connection.SetError(std::string(kWriting) + " " + ServerText() +
                          " refused: the database was opened for reading only");
    Failed();
    return -1;
  }
  if (m_hasUnreadKey && m_unreadKey == key) {
    m_connection.SetError(std::string(kWriting) + " " + ServerText() +
                          " refused: the settings stored under this key could not be read first (" +
                          m_lastError + ")");
    Failed();
    return -1;
  }
  return Run(kWriting, kStore, {&key.first, &key.second, &text}) ? 0 : -1;
}

bool PostgresConfigTable::BeginExclusive(const LocalConfigKey& key) {
  if (m_inTransaction || m_readOnly) {
    m_connection.SetError(std::string("starting a change of the settings in ") + ServerText() +
                          (m_readOnly ? " refused: the database was opened for reading only"
                                      : " refused: a change is already in progress"));
    Failed();
    return false;
  }
  m_transactionFailed = false;
  const char* waiting = "waiting for other workstations' changes of these settings in";
  const auto known = m_lockIds.find(key);
  if (known != m_lockIds.end()) {
    const std::string begin = "BEGIN; SELECT pg_advisory_xact_lock(" +
                              std::to_string(PostgresNames::kKeyLockClass) + ", " + known->second +
                              ")";
    const bool locked = static_cast<bool>(Run(waiting, begin, {}, true));
    // The BEGIN may have gone through when the lock did not.
    m_inTransaction = PQtransactionStatus(m_connection.Handle()) != PQTRANS_IDLE;
    if (!locked) Rollback();
    return locked;
  }
  const std::string lockClass = std::to_string(PostgresNames::kKeyLockClass);
  if (!Run("starting a transaction in", "BEGIN", {}, true)) return false;
  m_inTransaction = true;
  const PostgresConnection::Result locked =
      Run(waiting, kLockKey, {&key.first, &key.second, &lockClass});
  if (!locked) {
    Rollback();
    return false;
  }
  const std::string id = PostgresConnection::Value(locked, 0, 1);
  if (IsInteger(id)) m_lockIds[key] = id;
  return true;
}

bool PostgresConfigTable::Commit() {
  if (!m_inTransaction) {
    m_connection.SetError("storing the settings in " + ServerText() +
                          " failed: no change was in progress");
    Failed();
    return false;
  }
  if (m_transactionFailed) {
    Rollback();
    return false;
  }
  const PostgresConnection::Result result = Run("storing the settings in", "COMMIT", {}, true);
  m_inTransaction = false;
  if (PostgresConnection::Committed(result)) return true;
  if (result) {
    m_connection.SetError("storing the settings in " + ServerText() +
                          " failed: the server rolled the change back");
    Failed();
  }
  return false;
}

void PostgresConfigTable::Rollback() {
  if (!m_inTransaction) return;
  // A transaction that cannot be rolled back (the connection is gone) is
  // rolled back by the server, which ends it with the connection.
  if (m_connection.IsOpen()) m_connection.ExecuteScript("rolling back in", "ROLLBACK");
  m_inTransaction = false;
}

bool PostgresConfigTable::InTransaction() const { return m_inTransaction; }

}  // namespace LocalDBLogical
