#include "PostgresConfigTable.h"

#include <libpq-fe.h>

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
// stored one changes nothing but is told of. The revision kept and the ones dropped leave
// the newest `keep` besides the current document (none kept for 0: the
// dropping does not see the row kept by the same statement).
const std::string kStore =
    std::string() +
    "WITH previous AS ("
    " SELECT revision, stored_at, document FROM local_config"
    " WHERE key_first = $1::text AND key_second = $2::text),"
    " keep AS ("
    " SELECT coalesce((SELECT value FROM local_config_setting WHERE name = 'history_keep'),"
    " 100) AS value),"
    " stored AS ("
    " INSERT INTO local_config AS existing (key_first, key_second, document)"
    " VALUES ($1::text, $2::text, $3::text)"
    " ON CONFLICT (key_first, key_second) DO UPDATE"
    " SET document = EXCLUDED.document,"
    " revision = existing.revision + 1, stored_at = now()"
    " WHERE existing.document IS DISTINCT FROM EXCLUDED.document"
    " RETURNING revision),"
    " kept AS ("
    " INSERT INTO local_config_revision (key_first, key_second, revision, stored_at, document)"
    " SELECT $1::text, $2::text, previous.revision, previous.stored_at, previous.document"
    " FROM previous, stored, keep WHERE keep.value > 0),"
    " dropped AS ("
    " DELETE FROM local_config_revision AS r USING stored, keep"
    " WHERE r.key_first = $1::text AND r.key_second = $2::text"
    " AND r.revision <= stored.revision - 1 - keep.value)"
    // Every store is told of on its key's channel, also one of the text
    // already stored (with the revision it left).
    " SELECT pg_notify(" +
    PostgresNames::KeyChannelSql() + ", " + PostgresNames::kKeyDigest +
    " || ' ' || revision) FROM (SELECT revision FROM stored"
    " UNION ALL SELECT revision FROM previous WHERE document = $3::text) AS told";

const char kUtcText[] = "to_char(stored_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";

const std::string kQueryCurrent = std::string() + "SELECT document, revision, " + kUtcText +
                                  " FROM local_config"
                                  " WHERE key_first = $1::text AND key_second = $2::text";

// The current document and the kept ones, newest first, in one snapshot.
const std::string kList = std::string() + "SELECT revision, " + kUtcText +
                          ", octet_length(document), true FROM local_config"
                          " WHERE key_first = $1::text AND key_second = $2::text"
                          " UNION ALL SELECT revision, " +
                          kUtcText +
                          ", octet_length(document), false FROM local_config_revision"
                          " WHERE key_first = $1::text AND key_second = $2::text"
                          " ORDER BY 1 DESC";

// A database of the schema before the history, opened for reading only: its
// current documents are all there is.
const std::string kListCurrent = std::string() + "SELECT revision, " + kUtcText +
                                 ", octet_length(document), true FROM local_config"
                                 " WHERE key_first = $1::text AND key_second = $2::text";

const char kQueryCurrentRevision[] =
    "SELECT document FROM local_config"
    " WHERE key_first = $1::text AND key_second = $2::text AND revision = $3::bigint";

const char kHasHistory[] = "SELECT to_regclass('local_config_revision') IS NOT NULL";

const char kQueryRevision[] =
    "SELECT document FROM local_config"
    " WHERE key_first = $1::text AND key_second = $2::text AND revision = $3::bigint"
    " UNION ALL SELECT document FROM local_config_revision"
    " WHERE key_first = $1::text AND key_second = $2::text AND revision = $3::bigint";

const char kKeep[] = "SELECT value FROM local_config_setting WHERE name = 'history_keep'";

const char kSetKeep[] =
    "INSERT INTO local_config_setting (name, value) VALUES ('history_keep', $1::bigint)"
    " ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value";

const char kPruneAll[] =
    "DELETE FROM local_config_revision AS r USING local_config AS c"
    " WHERE r.key_first = c.key_first AND r.key_second = c.key_second"
    " AND r.revision <= c.revision - 1 - $1::bigint";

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

// The merges of a key's revisions, and whether this role may see and keep
// them (a database of an older schema has no such table: neither). Asked
// first rather than tried: a failed statement would abort the run.
const char kMergeRights[] =
    "SELECT coalesce(has_table_privilege(to_regclass('local_config_merge'), 'SELECT'), false),"
    " coalesce(has_table_privilege(to_regclass('local_config_merge'), 'INSERT')"
    " AND has_table_privilege(to_regclass('local_config_merge'), 'UPDATE')"
    " AND has_table_privilege(to_regclass('local_config_merge'), 'DELETE'), false)";

const char kListMerges[] =
    "SELECT revision, workstation FROM local_config_merge"
    " WHERE key_first = $1::text AND key_second = $2::text";

const char kRecordMerge[] =
    "INSERT INTO local_config_merge (key_first, key_second, revision, workstation)"
    " VALUES ($1::text, $2::text, $3::bigint, $4::text)"
    " ON CONFLICT (key_first, key_second, revision) DO UPDATE SET workstation = EXCLUDED.workstation";

// The marks of revisions the history no longer keeps go with them.
const char kPruneMerges[] =
    "DELETE FROM local_config_merge AS m"
    " WHERE m.key_first = $1::text AND m.key_second = $2::text AND m.revision < $3::bigint"
    " AND NOT EXISTS (SELECT 1 FROM local_config_revision AS r"
    " WHERE r.key_first = m.key_first AND r.key_second = m.key_second"
    " AND r.revision = m.revision)";

const char kReading[] = "reading the settings from";
const char kWriting[] = "writing the settings to";
const char kLocking[] = "waiting for other workstations' changes of these settings in";
const char kReadingHistory[] = "reading the history from";
const char kWritingHistory[] = "recording a merge in the history of";

}  // namespace

PostgresConfigTable::PostgresConfigTable()
    : m_failures(0),
      m_readOnly(false),
      m_hasHistory(true),
      m_inTransaction(false),
      m_transactionFailed(false),
      m_interrupted(false),
      m_hasUnreadKey(false),
      m_changedSinceRead(0) {}

PostgresConfigTable::~PostgresConfigTable() { Close(); }

bool PostgresConfigTable::Open(const std::string& uri) {
  Close();
  m_lastError.clear();
  m_lastErrorState.clear();
  m_interrupted = false;
  if (!m_connection.Open(uri) || !PostgresSchema::Prepare(m_connection)) {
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
  const PostgresConnection::Result history =
      m_connection.Execute("reading the settings tables of", kHasHistory);
  if (!history) {
    m_lastError = m_connection.LastError();
    m_interrupted = m_connection.LastFailure() == PostgresConnection::Failure::kInterrupted;
    m_connection.Close();
    return false;
  }
  m_hasHistory = PostgresConnection::Value(history, 0, 0) == "t";
  m_readOnly = true;
  return true;
}

void PostgresConfigTable::Close() {
  m_connection.Close();
  m_readOnly = false;
  m_hasHistory = true;
  m_inTransaction = false;
  m_transactionFailed = false;
  m_hasUnreadKey = false;
  m_readTexts.clear();
  m_readBeforeRun.clear();
  m_mergeRights = -1;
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
  return Run(kLocking, kLockKey, {&key.first, &key.second, &lockClass}) ? 0 : -1;
}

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
  if (!result && !m_inTransaction && !m_connection.IsOpen() && MayTryAgain() &&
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
  if (m_inTransaction && m_transactionFailed) return;
  m_lastError = m_connection.LastError();
  m_lastErrorState = sqlState;
  m_lastRefusal = sqlState.empty() ? std::string() : m_connection.LastRefusal();
  if (m_inTransaction) m_transactionFailed = true;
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
  const PostgresConnection::Result result = Run(kReading, kQuery, {&key.first, &key.second});
  if (!result) return -1;
  text = PostgresConnection::Value(result, 0, 0);
  return 0;
}

void PostgresConfigTable::NoteRead(const LocalConfigKey& key, const std::string& text) {
  if (m_holdFirstRead && m_readTexts.count(key) != 0) return;
  m_readTexts[key] = text;
  // Read under the run's lock: nobody else can store it before the write.
  if (m_inTransaction) m_readBeforeRun.erase(key);
}

int PostgresConfigTable::QueryCurrent(const LocalConfigKey& key, std::string& text,
                                      std::int64_t& revision, std::string& storedAt) {
  text.clear();
  storedAt.clear();
  revision = 0;
  const PostgresConnection::Result result = Run(kReading, kQueryCurrent, {&key.first, &key.second});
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
  const std::vector<const std::string*> values = {&key.first, &key.second, &text};
  // Inside a run the transaction is there, and holds the run's key's lock:
  // nobody else stored since the run read under it. What was read before
  // the run began is compared under the lock, as outside a run.
  if (m_inTransaction) {
    if (!RunLocking(kLockKey, lockValues)) return -1;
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
    if (!Run(kWriting, kStore, values)) return -1;
    m_readTexts.erase(key);
    m_readBeforeRun.erase(key);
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
  revisions.clear();
  const PostgresConnection::Result result =
      Run(kReadingHistory, m_hasHistory ? kList : kListCurrent, {&key.first, &key.second});
  if (!result) return -1;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    ConfigRevision revision;
    revision.number = std::stoll(PostgresConnection::Value(result, row, 0));
    revision.storedAt = PostgresConnection::Value(result, row, 1);
    revision.size = std::stoull(PostgresConnection::Value(result, row, 2));
    revision.current = PostgresConnection::Value(result, row, 3) == "t";
    revisions.push_back(revision);
  }
  if (!KnowMergeRights()) return -1;
  if ((m_mergeRights & 1) == 0 || revisions.empty()) return 0;
  const PostgresConnection::Result merges =
      Run(kReadingHistory, kListMerges, {&key.first, &key.second});
  if (!merges) return -1;
  for (int row = 0; row < PQntuples(merges.get()); ++row) {
    const std::string number = PostgresConnection::Value(merges, row, 0);
    for (ConfigRevision& revision : revisions) {
      if (std::to_string(revision.number) != number) continue;
      revision.merged = true;
      revision.mergedBy = PostgresConnection::Value(merges, row, 1);
    }
  }
  return 0;
}

bool PostgresConfigTable::KnowMergeRights() {
  if (m_mergeRights >= 0) return true;
  const PostgresConnection::Result rights = Run(kReadingHistory, kMergeRights, {});
  if (!rights) return false;
  m_mergeRights = (PostgresConnection::Value(rights, 0, 0) == "t" ? 1 : 0) |
                  (PostgresConnection::Value(rights, 0, 1) == "t" ? 2 : 0);
  return true;
}

int PostgresConfigTable::RecordMerge(const LocalConfigKey& key, std::int64_t revision,
                                     const std::string& workstation) {
  if (!KnowMergeRights()) return -1;
  if ((m_mergeRights & 2) == 0) return 0;
  const std::string number = std::to_string(revision);
  return Run(kWritingHistory, kRecordMerge, {&key.first, &key.second, &number, &workstation}) &&
                 Run(kWritingHistory, kPruneMerges, {&key.first, &key.second, &number})
             ? 0
             : -1;
}

int PostgresConfigTable::QueryRevision(const LocalConfigKey& key, std::int64_t number,
                                       std::string& text) {
  text.clear();
  const std::string revision = std::to_string(number);
  const PostgresConnection::Result result =
      Run(kReadingHistory, m_hasHistory ? kQueryRevision : kQueryCurrentRevision,
          {&key.first, &key.second, &revision});
  if (!result) return -1;
  if (PQntuples(result.get()) == 0) return 1;
  text = PostgresConnection::Value(result, 0, 0);
  return 0;
}

int PostgresConfigTable::QueryHistoryKeep(std::int64_t& keep) {
  if (!m_hasHistory && IsOpen()) {
    keep = kDefaultKeep;
    return 0;
  }
  const PostgresConnection::Result result = Run(kReadingHistory, kKeep, {});
  if (!result) return -1;
  const std::string value = PostgresConnection::Value(result, 0, 0);
  keep = value.empty() ? kDefaultKeep : std::stoll(value);
  return 0;
}

int PostgresConfigTable::SetHistoryKeep(std::int64_t keep) {
  if (keep < 0) {
    m_connection.SetError("the number of revisions kept cannot be negative");
    Failed();
    return -1;
  }
  if (m_inTransaction || m_readOnly) {
    m_connection.SetError("changing the history setting of " + ServerText() + " refused: " +
                          (m_readOnly ? "the database was opened for reading only"
                                      : "a change of one user's settings is in progress"));
    Failed();
    return -1;
  }
  const std::string value = std::to_string(keep);
  return InOwnTransaction([&] {
    const char doing[] = "changing the history setting of";
    return m_connection.Execute(doing, kSetKeep, {&value}) &&
           m_connection.Execute(doing, kPruneAll, {&value});
  })
             ? 0
             : -1;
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
  m_readBeforeRun.clear();
  for (const auto& read : m_readTexts) m_readBeforeRun.insert(read.first);
  const auto known = m_lockIds.find(key);
  if (known != m_lockIds.end()) {
    const std::string begin = m_connection.BeginStatements() + "; SELECT pg_advisory_xact_lock(" +
                              std::to_string(PostgresNames::kKeyLockClass) + ", " + known->second +
                              ")";
    const bool locked = static_cast<bool>(RunLocking(begin, {}, true));
    // The BEGIN may have gone through when the lock did not.
    m_inTransaction = PQtransactionStatus(m_connection.Handle()) != PQTRANS_IDLE;
    if (!locked) Rollback();
    return locked;
  }
  const std::string lockClass = std::to_string(PostgresNames::kKeyLockClass);
  if (!Run("starting a transaction in", m_connection.BeginStatements(), {}, true)) return false;
  m_inTransaction = true;
  const PostgresConnection::Result locked =
      RunLocking(kLockKey, {&key.first, &key.second, &lockClass});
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

void PostgresConfigTable::Rollback() {
  if (!m_inTransaction) return;
  // A transaction that cannot be rolled back (the connection is gone) is
  // rolled back by the server, which ends it with the connection.
  if (m_connection.IsOpen()) m_connection.ExecuteScript("rolling back in", "ROLLBACK");
  m_inTransaction = false;
  // It may have read its own writes, which are gone now.
  m_readTexts.clear();
  m_readBeforeRun.clear();
}

bool PostgresConfigTable::InTransaction() const { return m_inTransaction; }

}  // namespace LocalDBLogical
