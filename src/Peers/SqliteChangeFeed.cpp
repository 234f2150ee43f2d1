#include "SqliteChangeFeed.h"

#include <sqlite3.h>

namespace LocalDBLogical {

namespace {

const char kQuery[] = "SELECT document FROM local_config WHERE key_first = ?1 AND key_second = ?2";

// The document with what else changes what its user reads: the site
// policy's newest revision and how often the key was told of (see
// SqliteConfigTable::TellKey). One row always; NULL for what is missing.
const char kFullQuery[] =
    "SELECT (SELECT document FROM local_config WHERE key_first = ?1 AND key_second = ?2),"
    " (SELECT max(revision) FROM local_config_policy),"
    " (SELECT told FROM local_config_notice WHERE key_first = ?1 AND key_second = ?2)";

// Reads of a file that other processes write wait this long for a lock.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

SqliteChangeFeed::SqliteChangeFeed()
    : m_db(nullptr),
      m_version(nullptr),
      m_query(nullptr),
      m_full(false),
      m_watching(false),
      m_dataVersion(0) {}

SqliteChangeFeed::~SqliteChangeFeed() { Close(); }

void SqliteChangeFeed::Close() {
  sqlite3_finalize(m_version);
  sqlite3_finalize(m_query);
  m_version = nullptr;
  m_query = nullptr;
  m_full = false;
  if (m_db) sqlite3_close(m_db);
  m_db = nullptr;
  m_watching = false;
}

bool SqliteChangeFeed::PrepareFull() {
  sqlite3_stmt* full = nullptr;
  if (sqlite3_prepare_v2(m_db, kFullQuery, -1, &full, nullptr) != SQLITE_OK) {
    sqlite3_finalize(full);
    return false;
  }
  sqlite3_finalize(m_query);
  m_query = full;
  m_full = true;
  return true;
}

bool SqliteChangeFeed::Open(const std::string& path) {
  Close();
  ResetConnectionState();
  m_path = path;
  // Opened for writing (it never writes) so that the write-ahead log's
  // shared files can be made when no other connection has them open.
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    Fail("opening");
    Close();
    return false;
  }
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  // A file made before the site policy, or never told of a key, lacks the
  // tables of the fuller query: the document alone is read until they
  // appear.
  if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &m_version, nullptr) != SQLITE_OK ||
      (!PrepareFull() && sqlite3_prepare_v2(m_db, kQuery, -1, &m_query, nullptr) != SQLITE_OK)) {
    Fail("opening");
    Close();
    return false;
  }
  return true;
}

void SqliteChangeFeed::Fail(const char* doing) {
  SetError(std::string("watching the settings in '") + m_path + "' failed: " + doing + ": " +
           (m_db ? sqlite3_errmsg(m_db) : "out of memory"));
}

bool SqliteChangeFeed::ReadDocument(Seen& seen) {
  seen = Seen();
  std::string& document = seen.document;
  sqlite3_bind_text64(m_query, 1, m_key.first.data(), m_key.first.size(), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
  sqlite3_bind_text64(m_query, 2, m_key.second.data(), m_key.second.size(), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
  const int rc = sqlite3_step(m_query);
  if (rc == SQLITE_ROW) {
    const void* data = sqlite3_column_blob(m_query, 0);
    const int size = sqlite3_column_bytes(m_query, 0);
    if (data && size > 0) document.assign(static_cast<const char*>(data), size);
    if (m_full) {
      seen.policyRevision = sqlite3_column_int64(m_query, 1);
      seen.told = sqlite3_column_int64(m_query, 2);
    }
  }
  sqlite3_reset(m_query);
  sqlite3_clear_bindings(m_query);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Fail("reading the document");
    return false;
  }
  return true;
}

bool SqliteChangeFeed::Watch(const LocalConfigKey& key) {
  if (m_db == nullptr) {
    SetError("watching the settings failed: the database is not open");
    return false;
  }
  m_key = key;
  m_watching = false;
  bool ignored = false;
  if (Poll(ignored) != Step::Done || !ReadDocument(m_seen)) return false;
  m_watching = true;
  return true;
}

std::string SqliteChangeFeed::ServerText() const { return "SQLite database '" + m_path + "'"; }

ConfigChangeFeed::Step SqliteChangeFeed::Poll(bool& changed) {
  changed = false;
  if (m_db == nullptr) {
    SetError("watching the settings failed: the database is not open");
    return Step::Broken;
  }
  const int rc = sqlite3_step(m_version);
  const std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(m_version, 0) : 0;
  sqlite3_reset(m_version);
  if (rc != SQLITE_ROW) {
    Fail("reading the change counter");
    return Step::Broken;
  }
  if (version == m_dataVersion) return Step::Done;
  m_dataVersion = version;
  if (!m_watching) return Step::Done;
  // The tables of the fuller query may have been made by the commit that
  // moved the counter.
  if (!m_full) PrepareFull();
  Seen seen;
  if (!ReadDocument(seen)) return Step::Broken;
  if (!(seen == m_seen)) {
    m_seen = seen;
    changed = true;
  }
  return Step::Done;
}

int SqliteChangeFeed::Descriptor() const { return -1; }

int SqliteChangeFeed::PollIntervalMs() const { return kPollIntervalMs; }

}  // namespace LocalDBLogical
