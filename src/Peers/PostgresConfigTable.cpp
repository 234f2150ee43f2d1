#include "PostgresConfigTable.h"

#include <libpq-fe.h>

#include <utility>

#include "PostgresConnection.h"
#include "PostgresHistory.h"
#include "PostgresLoadReads.h"
#include "PostgresNames.h"
#include "PostgresSchema.h"
#include "WriteRefusal.h"

namespace LocalDBLogical {

namespace {

const char kQuery[] =
    "SELECT document FROM local_config WHERE key_first = $1::text AND key_second = $2::text";

// The row, the revision it replaces and the notice in one statement, run
// while the key's lock is held: the statement's snapshot then holds what
// the last writer committed, which `previous` reads. A text equal to the
// stored one changes nothing but is told of. What the history keeps and
// drops of the key's revisions is its own (PostgresHistory::StoreClauses),
// in this same statement.
const std::string kStore =
    std::string() +
    "WITH previous AS ("
    " SELECT revision, stored_at, document, stored_by, stored_on, stored_with, stored_role"
    " FROM local_config WHERE key_first = $1::text AND key_second = $2::text),"
    // Who stores it: $4..$6 as the manager names them (empty: not known),
    // the role as the server names this session's.
    " stored AS ("
    " INSERT INTO local_config AS existing"
    " (key_first, key_second, document, stored_by, stored_on, stored_with, stored_role)"
    " VALUES ($1::text, $2::text, $3::text, nullif($4::text, ''), nullif($5::text, ''),"
    " nullif($6::text, ''), current_user::text)"
    " ON CONFLICT (key_first, key_second) DO UPDATE"
    " SET document = EXCLUDED.document,"
    " revision = existing.revision + 1, stored_at = now(),"
    " stored_by = EXCLUDED.stored_by, stored_on = EXCLUDED.stored_on,"
    " stored_with = EXCLUDED.stored_with, stored_role = EXCLUDED.stored_role"
    " WHERE existing.document IS DISTINCT FROM EXCLUDED.document"
    " RETURNING revision, stored_at)" +
    PostgresHistory::StoreClauses() +
    // Every store is told of on its key's channel, also one of the text
    // already stored (with the revision it left). The one row answers the
    // revision and time the key holds now, as kQueryCurrent would.
    " SELECT pg_notify(" +
    PostgresNames::KeyChannelSql() + ", " + PostgresNames::KeyDigestSql() +
    " || ' ' || revision), revision, " + PostgresHistory::kUtcText +
    " FROM (SELECT revision, stored_at FROM stored"
    " UNION ALL SELECT revision, stored_at FROM previous WHERE document = $3::text) AS told";

const std::string kCurrentColumns =
    std::string() + "document, revision, " + PostgresHistory::kUtcText;

const std::string kQueryCurrent = "SELECT " + kCurrentColumns +
                                  " FROM local_config"
                                  " WHERE key_first = $1::text AND key_second = $2::text";

// Takes the key's lock and answers its id, which later runs on the same
// connection send with BEGIN in one message.
const std::string kLockKey =
    std::string() +
    "SELECT pg_advisory_xact_lock($3::integer, id), id FROM (SELECT ('x' || "
    "substr(" +
    PostgresNames::KeyDigestSql() + ", 1, 8))::bit(32)::integer AS id) AS lock";

// An integer as the server writes it, fit to stand in a statement.
bool IsInteger(const std::string& text) {
  return !text.empty() && text.size() < 12 &&
         text.find_first_not_of("-0123456789") == std::string::npos;
}

const char kReading[] = "reading the settings from";
const char kWriting[] = "writing the settings to";
const char kLocking[] = "waiting for other workstations' changes of these settings in";

}  // namespace

// A load reads the user's document and then the site policy in force and
// the field scopes: what the role may read of them comes in the same
// statement (see PostgresLoadReads), and the QueryPolicy and
// QueryFieldScopes that follow answer from it.
struct PostgresLoadReading {
  // Runs the query of `key`'s row: `columns` of local_config (`count` of
  // them), or `plain`, the statement of those alone, where Open did not
  // learn what the role may read (finding out would cost the statement that
  // reading them with the document saves). With the reads, the one row holds
  // an empty text for each column whose row is not stored, the document's
  // included.
  static PostgresResult Query(PostgresConfigTable& table, const std::string& columns, int count,
                              const std::string& plain, const LocalConfigKey& key) {
    const PostgresAccess& access = table.m_access;
    const bool policy = access.known && access.policyReadable;
    const bool scopes = access.known && access.scopesReadable;
    if (!policy && !scopes) return table.Run(kReading, plain, {&key.first, &key.second});
    PostgresResult result =
        table.Run(kReading,
                  "SELECT " + columns + PostgresLoadReads::Columns(policy, scopes) +
                      " FROM (VALUES (0)) AS one LEFT JOIN local_config"
                      " ON key_first = $1::text AND key_second = $2::text",
                  {&key.first, &key.second});
    if (!result) return result;
    int column = count;
    if (policy) table.NotePolicy(PostgresConnection::Value(result, 0, column++), true);
    std::map<std::string, bool> read;
    // A text that cannot be read is asked for again by the next
    // QueryFieldScopes, with a statement of its own.
    if (scopes &&
        PostgresLoadReads::ReadScopes(PostgresConnection::Value(result, 0, column), read)) {
      table.m_knownFieldScopes.swap(read);
      table.m_fieldScopesKnown = true;
      table.m_hasFieldScopes = PostgresLoadReads::kScopesReadAhead;
    }
    return result;
  }
};

PostgresConfigTable::PostgresConfigTable()
    : m_ownConnection(new PostgresConnection),
      m_connection(*m_ownConnection),
      m_failures(0),
      m_readOnly(false),
      m_history(new PostgresHistory([this](const char* doing, const std::string& sql,
                                           const std::vector<const std::string*>& values) {
        return Run(doing, sql, values);
      })),
      m_inRun(false),
      m_transactionFailed(false),
      m_interrupted(false),
      m_hasUnreadKey(false),
      m_changedSinceRead(0),
      m_ownAccess(new PostgresAccess),
      m_access(*m_ownAccess) {}

PostgresConfigTable::~PostgresConfigTable() { Close(); }

bool PostgresConfigTable::Open(const std::string& uri) {
  Close();
  m_lastError.clear();
  m_lastErrorState.clear();
  m_interrupted = false;
  if (!m_connection.Open(uri) || !PostgresSchema::Prepare(m_connection, m_access)) {
    m_lastError = m_connection.LastError();
    m_interrupted = m_connection.LastFailure() == PostgresConnection::Failure::kInterrupted;
    m_connection.Close();
    return false;
  }
  return true;
}

bool PostgresConfigTable::OpenReadOnly(const std::string& uri) {
  Close();
  m_lastError.clear();
  m_lastErrorState.clear();
  m_interrupted = false;
  if (!m_connection.Open(uri) || !PostgresSchema::Readable(m_connection)) {
    m_lastError = m_connection.LastError();
    m_interrupted = m_connection.LastFailure() == PostgresConnection::Failure::kInterrupted;
    m_connection.Close();
    return false;
  }
  if (!m_history->Detect(m_connection)) {
    m_lastError = m_connection.LastError();
    m_interrupted = m_connection.LastFailure() == PostgresConnection::Failure::kInterrupted;
    m_connection.Close();
    return false;
  }
  m_readOnly = true;
  return true;
}

void PostgresConfigTable::Close() {
  m_connection.Close();
  m_readOnly = false;
  m_history->Reset();
  m_inRun = false;
  m_lockedKeys.clear();
  m_justStored.reset();
  m_transactionFailed = false;
  m_hasUnreadKey = false;
  m_readTexts.clear();
  m_readBeforeRun.clear();
  m_access = PostgresSchema::Access();
  m_hasFieldScopes = PostgresLoadReads::kScopesUnknown;
  m_policyRead.reset();
}

bool PostgresConfigTable::IsOpen() const { return m_connection.Opened(); }

void PostgresConfigTable::SetInterruptDescriptor(int descriptor) {
  m_connection.SetInterruptDescriptor(descriptor);
}

bool PostgresConfigTable::Interrupted() const { return m_interrupted; }

void PostgresConfigTable::SetLockWaitNotice(std::function<void()> notice) {
  m_lockWaitNotice = std::move(notice);
}

bool PostgresConfigTable::MayTryAgain() const {
  return m_connection.LastFailure() == PostgresConnection::Failure::kLost;
}

PostgresConnection::Result PostgresConfigTable::RunLocking(
    const std::string& sql, const std::vector<const std::string*>& values, bool script) {
  m_connection.SetSlowAnswerNotice(kLockWaitNoticeMs, m_lockWaitNotice);
  PostgresConnection::Result result = Run(kLocking, sql, values, script);
  m_connection.SetSlowAnswerNotice(0, nullptr);
  return result;
}

bool PostgresConfigTable::Connected() const { return m_connection.IsOpen(); }

bool PostgresConfigTable::Unreachable() const { return m_connection.Unreachable(); }

std::string PostgresConfigTable::UnreachableText() const {
  // "PostgreSQL server at host ..." names the server; the masked URI where
  // no host was ever known.
  std::string where = m_connection.LastConnectFailureServer();
  if (where.empty()) where = ServerText();
  static const std::string kServer = "PostgreSQL server ";
  where = where.compare(0, kServer.size(), kServer) == 0 ? where.substr(kServer.size())
                                                         : "of " + where;
  return "the server " + where + " cannot be reached (" + m_connection.LastConnectFailure() + ")";
}

const std::string& PostgresConfigTable::LastError() const { return m_lastError; }

std::size_t PostgresConfigTable::FailureCount() const { return m_failures; }

std::size_t PostgresConfigTable::ChangedSinceReadCount() const { return m_changedSinceRead; }

void PostgresConfigTable::HoldFirstRead(bool hold) {
  m_holdFirstRead = hold;
  if (hold) m_readTexts.clear();
}

std::string PostgresConfigTable::ServerText() const { return m_connection.ServerText(); }

std::string PostgresConfigTable::MaskedUri() const { return m_connection.Target().MaskedUri(); }

PostgresConnection& PostgresConfigTable::Connection() { return m_connection; }

int PostgresConfigTable::HoldKey(const LocalConfigKey& key) {
  const std::string lockClass = std::to_string(PostgresNames::kKeyLockClass);
  if (!Run(kLocking, kLockKey, {&key.first, &key.second, &lockClass})) return -1;
  if (m_inRun) m_lockedKeys.insert(key);
  return 0;
}

PostgresConnection::Result PostgresConfigTable::Run(const char* doing, const std::string& sql,
                                                    const std::vector<const std::string*>& values,
                                                    bool script) {
  if (!IsOpen()) {
    m_connection.SetError(std::string(doing) + " the PostgreSQL database failed: it is not open");
    Failed();
    return PostgresConnection::Result();
  }
  m_justStored.reset();
  const auto execute = [&] {
    return script ? m_connection.ExecuteScript(doing, sql)
                  : m_connection.Execute(doing, sql.c_str(), values);
  };
  PostgresConnection::Result result = execute();
  // Outside a transaction, a connection that the server dropped (a restart)
  // is opened again and the statement tried once more: a query changes
  // nothing and a store leaves the same text stored either way.
  if (!result && !m_inRun && !m_connection.IsOpen() && MayTryAgain() &&
      m_connection.Reconnect()) {
    result = execute();
  }
  if (!result) Failed();
  return result;
}

void PostgresConfigTable::Failed() { Failed(m_connection.LastSqlState()); }

void PostgresConfigTable::Failed(const std::string& sqlState) {
  ++m_failures;
  if (m_connection.LastFailure() == PostgresConnection::Failure::kInterrupted) {
    m_interrupted = true;
  }
  if (m_inRun && m_transactionFailed) return;
  m_lastError = m_connection.LastError();
  m_lastErrorState = sqlState;
  m_lastRefusal = sqlState.empty() ? std::string() : m_connection.LastRefusal();
  if (m_inRun) m_transactionFailed = true;
}

int PostgresConfigTable::QueryConfig(const LocalConfigKey& key, std::string& text) {
  const int read = QueryStoredDocument(key, text);
  NoteQuery(key, read == 0);
  if (read != 0) return -1;
  NoteRead(key, text);
  return 0;
}

int PostgresConfigTable::QueryStoredDocument(const LocalConfigKey& key, std::string& text) {
  text.clear();
  const PostgresConnection::Result result =
      PostgresLoadReading::Query(*this, "document", 1, kQuery, key);
  if (!result) return -1;
  text = PostgresConnection::Value(result, 0, 0);
  return 0;
}

void PostgresConfigTable::NoteRead(const LocalConfigKey& key, const std::string& text) {
  if (m_holdFirstRead && m_readTexts.count(key) != 0) return;
  m_readTexts[key] = text;
  // Read under the run's lock: nobody else can store it before the write.
  if (m_inRun) m_readBeforeRun.erase(key);
}

int PostgresConfigTable::QueryCurrent(const LocalConfigKey& key, std::string& text,
                                      std::int64_t& revision, std::string& storedAt) {
  text.clear();
  storedAt.clear();
  revision = 0;
  if (m_justStored && m_justStored->key == key) {
    // Stored by the last statement of this run, which holds the
    // key's lock: nobody else can have stored it since.
    text = m_justStored->text;
    revision = m_justStored->revision;
    storedAt = m_justStored->storedAt;
    NoteQuery(key, true);
    NoteRead(key, text);
    return 0;
  }
  const PostgresConnection::Result result =
      PostgresLoadReading::Query(*this, kCurrentColumns, 3, kQueryCurrent, key);
  NoteQuery(key, static_cast<bool>(result));
  if (!result) return -1;
  text = PostgresConnection::Value(result, 0, 0);
  const std::string number = PostgresConnection::Value(result, 0, 1);
  if (IsInteger(number)) revision = std::stoll(number);
  storedAt = PostgresConnection::Value(result, 0, 2);
  NoteRead(key, text);
  return 0;
}

void PostgresConfigTable::NoteQuery(const LocalConfigKey& key, bool succeeded) {
  if (!succeeded) {
    m_hasUnreadKey = true;
    m_unreadKey = key;
  } else if (m_hasUnreadKey && m_unreadKey == key) {
    m_hasUnreadKey = false;
  }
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
  const std::string lockClass = std::to_string(PostgresNames::kKeyLockClass);
  const std::vector<const std::string*> lockValues = {&key.first, &key.second, &lockClass};
  const RevisionAuthor author = m_authorSource ? m_authorSource() : RevisionAuthor();
  const std::vector<const std::string*> values = {
      &key.first, &key.second, &text, &author.user, &author.workstation, &author.program};
  // Inside a run the transaction is there, and holds the run's key's lock:
  // nobody else stored since the run read under it. What was read before
  // the run began is compared under the lock, as outside a run.
  if (m_inRun) {
    if (m_lockedKeys.count(key) == 0) {
      if (!RunLocking(kLockKey, lockValues)) return -1;
      m_lockedKeys.insert(key);
    }
    if (m_readBeforeRun.count(key) != 0) {
      const PostgresConnection::Result current = Run(kReading, kQuery, {&key.first, &key.second});
      if (!current) return -1;
      const std::string now = PostgresConnection::Value(current, 0, 0);
      if (now != m_readTexts[key] && now != text) {
        m_connection.SetError(std::string(kWriting) + " " + ServerText() +
                              " refused: " + kChangedSinceRead);
        Failed();
        ++m_changedSinceRead;
        return -1;
      }
    }
    const PostgresConnection::Result stored = Run(kWriting, kStore, values);
    if (!stored) return -1;
    m_readTexts.erase(key);
    m_readBeforeRun.erase(key);
    const std::string number = PostgresConnection::Value(stored, 0, 1);
    if (IsInteger(number)) {
      m_justStored = JustStored{key, text, std::stoll(number), PostgresConnection::Value(stored, 0, 2)};
    }
    return 0;
  }
  const auto read = m_readTexts.find(key);
  const std::string* expected = read == m_readTexts.end() ? nullptr : &read->second;
  bool changed = false;
  const bool stored = InOwnTransaction([&] {
    changed = false;
    m_connection.SetSlowAnswerNotice(kLockWaitNoticeMs, m_lockWaitNotice);
    const bool locked =
        static_cast<bool>(m_connection.Execute(kLocking, kLockKey.c_str(), lockValues));
    m_connection.SetSlowAnswerNotice(0, nullptr);
    if (!locked) return false;
    if (expected != nullptr) {
      // Under the lock, this statement's snapshot holds the last store.
      const PostgresConnection::Result current =
          m_connection.Execute(kReading, kQuery, {&key.first, &key.second});
      if (!current) return false;
      const std::string now = PostgresConnection::Value(current, 0, 0);
      if (now != *expected && now != text) {
        changed = true;
        m_connection.SetError(std::string(kWriting) + " " + ServerText() +
                              " refused: " + kChangedSinceRead);
        return false;
      }
    }
    return static_cast<bool>(m_connection.Execute(kWriting, kStore.c_str(), values));
  });
  if (stored) {
    m_readTexts.erase(key);
    return 0;
  }
  if (changed) ++m_changedSinceRead;
  return -1;
}

bool PostgresConfigTable::InOwnTransaction(const std::function<bool()>& steps) {
  if (!IsOpen()) {
    m_connection.SetError(std::string(kWriting) +
                          " the PostgreSQL database failed: it is not open");
    Failed();
    return false;
  }
  // A try cut short by a lost connection stored all of it or nothing, and
  // the steps give the same result when tried again.
  // What it stores may be the policy, or the field scopes.
  m_policyRead.reset();
  if (m_hasFieldScopes == PostgresLoadReads::kScopesReadAhead) {
    m_hasFieldScopes = PostgresLoadReads::kScopesQueried;
  }
  for (int attempt = 0;; ++attempt) {
    bool done =
        m_connection.ExecuteScript("starting a transaction in", m_connection.BeginStatements()) &&
        steps();
    if (done) {
      const PostgresConnection::Result result =
          m_connection.Execute("storing the settings in", "COMMIT");
      done = PostgresConnection::Committed(result);
      if (!done && result) {
        m_connection.SetError("storing the settings in " + ServerText() +
                              " failed: the server rolled back");
      }
    }
    if (done) return true;
    const std::string reason = m_connection.LastError();
    const std::string state = m_connection.LastSqlState();
    if (m_connection.IsOpen()) {
      m_connection.Execute("rolling back in", "ROLLBACK");
      m_connection.SetError(reason);
    } else if (attempt == 0 && MayTryAgain() && m_connection.Reconnect()) {
      continue;
    }
    Failed(state);
    return false;
  }
}

int PostgresConfigTable::ListRevisions(const LocalConfigKey& key,
                                       std::vector<ConfigRevision>& revisions) {
  return m_history->List(key, revisions);
}

int PostgresConfigTable::RecordMerge(const LocalConfigKey& key, std::int64_t revision,
                                     const std::string& workstation) {
  return m_history->RecordMerge(key, revision, workstation);
}

int PostgresConfigTable::QueryRevision(const LocalConfigKey& key, std::int64_t number,
                                       std::string& text) {
  return m_history->Query(key, number, text);
}

int PostgresConfigTable::QueryHistoryKeep(std::int64_t& keep) { return m_history->Keep(keep); }

int PostgresConfigTable::SetHistoryKeep(std::int64_t keep) {
  if (keep < 0) {
    m_connection.SetError("the number of revisions kept cannot be negative");
    Failed();
    return -1;
  }
  if (RefusesDatabaseChange("changing the history setting of")) return -1;
  return InOwnTransaction([&] { return m_history->SetKeep(m_connection, keep); }) ? 0 : -1;
}

bool PostgresConfigTable::RefusesDatabaseChange(const std::string& doing) {
  if (!m_inRun && !m_readOnly) return false;
  m_connection.SetError(doing + " " + ServerText() + " refused: " +
                        (m_readOnly ? "the database was opened for reading only"
                                    : "a change of one user's settings is in progress"));
  Failed();
  return true;
}

bool PostgresConfigTable::BeginRun(const LocalConfigKey& key) {
  if (m_inRun || m_readOnly) {
    m_connection.SetError(std::string("starting a change of the settings in ") + ServerText() +
                          (m_readOnly ? " refused: the database was opened for reading only"
                                      : " refused: a change is already in progress"));
    Failed();
    return false;
  }
  m_transactionFailed = false;
  m_readBeforeRun.clear();
  for (const auto& read : m_readTexts) m_readBeforeRun.insert(read.first);
  const auto known = m_lockIds.find(key);
  if (known != m_lockIds.end()) {
    const std::string begin = m_connection.BeginStatements() + "; SELECT pg_advisory_xact_lock(" +
                              std::to_string(PostgresNames::kKeyLockClass) + ", " + known->second +
                              ")";
    const bool locked = static_cast<bool>(RunLocking(begin, {}, true));
    // The BEGIN may have gone through when the lock did not.
    m_inRun = PQtransactionStatus(m_connection.Handle()) != PQTRANS_IDLE;
    if (!locked) EndRun();
    if (locked) m_lockedKeys.insert(key);
    return locked;
  }
  const std::string lockClass = std::to_string(PostgresNames::kKeyLockClass);
  if (!Run("starting a transaction in", m_connection.BeginStatements(), {}, true)) return false;
  m_inRun = true;
  const PostgresConnection::Result locked =
      RunLocking(kLockKey, {&key.first, &key.second, &lockClass});
  if (!locked) {
    EndRun();
    return false;
  }
  const std::string id = PostgresConnection::Value(locked, 0, 1);
  if (IsInteger(id)) m_lockIds[key] = id;
  m_lockedKeys.insert(key);
  return true;
}

bool PostgresConfigTable::CommitRun() {
  if (!m_inRun) {
    m_connection.SetError("storing the settings in " + ServerText() +
                          " failed: no change was in progress");
    Failed();
    return false;
  }
  if (m_transactionFailed) {
    EndRun();
    return false;
  }
  const PostgresConnection::Result result = Run("storing the settings in", "COMMIT", {}, true);
  m_inRun = false;
  m_lockedKeys.clear();
  // What the run read was the run's; a write after it reads again.
  m_readTexts.clear();
  m_readBeforeRun.clear();
  if (PostgresConnection::Committed(result)) return true;
  if (result) {
    m_connection.SetError("storing the settings in " + ServerText() +
                          " failed: the server rolled the change back");
    Failed();
  }
  return false;
}

void PostgresConfigTable::EndRun() {
  if (!m_inRun) return;
  // A transaction that cannot be rolled back (the connection is gone) is
  // rolled back by the server, which ends it with the connection.
  if (m_connection.IsOpen()) m_connection.ExecuteScript("rolling back in", "ROLLBACK");
  m_inRun = false;
  m_lockedKeys.clear();
  m_justStored.reset();
  // It may have read its own writes, which are gone now.
  m_readTexts.clear();
  m_readBeforeRun.clear();
}

bool PostgresConfigTable::InRun() const { return m_inRun; }

void PostgresConfigTable::SetAuthorSource(std::function<RevisionAuthor()> author) {
  m_authorSource = std::move(author);
}

}  // namespace LocalDBLogical
