#include "SqliteConfigTable.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "OwnerFiles.h"
#include "SqliteHistory.h"
#include "SqliteStatement.h"
#include "UtcTime.h"
#include "WriteRefusal.h"

namespace LocalDBLogical {

namespace {

const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS local_config ("
    " key_first TEXT NOT NULL,"
    " key_second TEXT NOT NULL,"
    " document TEXT NOT NULL,"
    " PRIMARY KEY (key_first, key_second))";

const char kQuery[] = "SELECT document FROM local_config WHERE key_first = ?1 AND key_second = ?2";

const char kStore[] =
    "INSERT INTO local_config (key_first, key_second, document) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (key_first, key_second) DO UPDATE SET document = excluded.document";

bool IsBusy(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The name to hand SQLite for the file `path`. Debian's SQLite reads a name
// that begins with "file:" as a URI on every open, whatever the flags, and
// ":memory:" is no file at all; with "./" before them they name files.
std::string PlainFileName(const std::string& path) {
  if (path == ":memory:" || path.compare(0, 5, "file:") == 0) return "./" + path;
  return path;
}

bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

bool NonEmpty(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && status.st_size > 0;
}

// What tells that a file was written to: its identity, size and times.
std::string FileState(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::string();
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
         std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_ctim.tv_sec) +
         "." + std::to_string(status.st_ctim.tv_nsec);
}

// A URI that opens the file at the absolute path `real` without locks and
// without its shared-memory file.
std::string ImmutableUri(const std::string& real) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : real) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("/-._~", c) != nullptr) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    }
  }
  return uri + "?immutable=1";
}

const char kHasTable[] = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1";

// Ends a read transaction on every way out of an operation.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : m_db(db) {
    m_begun = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ReadTransaction() {
    if (m_begun) sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  bool Begun() const { return m_begun; }

 private:
  sqlite3* m_db;
  bool m_begun;
};

}  // namespace

SqliteConfigTable::SqliteConfigTable()
    : m_db(nullptr),
      m_query(nullptr),
      m_store(nullptr),
      m_history(new SqliteHistory),
      m_hasHistory(false),
      m_failures(0),
      m_changedSinceRead(0),
      m_busyTimeoutMs(kDefaultBusyTimeoutMs) {}

SqliteConfigTable::~SqliteConfigTable() { Close(); }

bool SqliteConfigTable::Start(const std::string& path, int busyTimeoutMs) {
  Close();
  m_path = path;
  m_lastError.clear();
  m_busyTimeoutMs = busyTimeoutMs;
  if (path.empty()) {
    Fail(std::string("cannot open database: no file name given"));
    return false;
  }
  return true;
}

bool SqliteConfigTable::Connect(const std::string& name, int flags) {
  const int rc = sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (m_db) {
      Fail("opening the database");
    } else {
      Fail("cannot open database file '" + m_path + "': " + sqlite3_errstr(rc));
    }
    Close();
    return false;
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
  return true;
}

bool SqliteConfigTable::Open(const std::string& path, int busyTimeoutMs) {
  if (!Start(path, busyTimeoutMs)) return false;
  // SQLite would make the file 0644 less the umask; made here first, it is
  // the owner's alone, and SQLite gives its -wal, -shm and -journal files
  // the database file's mode. What keeps it from being made is SQLite's to
  // report, in its words.
  OwnerFiles::Create(PlainFileName(path));
  if (!Connect(PlainFileName(path),
               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)) {
    return false;
  }
  if (!PrepareSchema()) {
    Close();
    return false;
  }
  if (sqlite3_db_readonly(m_db, "main") == 1) {
    Fail("database file '" + path + "' is not writable");
    Close();
    return false;
  }
  return true;
}

bool SqliteConfigTable::OpenReadOnly(const std::string& path, int busyTimeoutMs) {
  if (!Start(path, busyTimeoutMs)) return false;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    const int error = errno;
    Fail(error == ENOENT ? "database file '" + path + "' does not exist"
                         : "cannot open database file '" + path + "': " + std::strerror(error));
    return false;
  }
  const std::string real = resolved;
  std::free(resolved);
  // A reader of a file in write-ahead mode needs its shared-memory file,
  // and a read-only connection that has to make one leaves it behind, owned
  // by the reader (so that the owner may no longer be able to write). While
  // no connection has the file open there is no such file, and the
  // database file alone holds every committed write: it is then read
  // without locks, and the read is refused if the file changed meanwhile.
  // A hot rollback journal needs the usual open, which reports it; an empty
  // one (left by a run that had emptied it, or by a copy of the folder)
  // holds nothing to roll back, and the usual open would leave -wal and
  // -shm files behind.
  const bool inUse = Exists(real + "-shm") || NonEmpty(real + "-journal");
  const std::string state = inUse ? std::string() : FileState(real);
  if (!Connect(inUse ? PlainFileName(path) : ImmutableUri(real),
               SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (inUse ? 0 : SQLITE_OPEN_URI))) {
    return false;
  }
  if (sqlite3_prepare_v2(m_db, kQuery, -1, &m_query, nullptr) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(m_db);
    if (code == SQLITE_ERROR) {
      Fail("'" + path + "' holds no settings table (" + sqlite3_errmsg(m_db) + ")");
    } else {
      Fail("opening the database", code, sqlite3_errmsg(m_db));
    }
    Close();
    return false;
  }
  // A file of the layout before the history has none to read: its current
  // document is then all there is.
  m_hasHistory = m_history->Prepare(m_db);
  if (!inUse) {
    m_snapshotFile = real;
    m_snapshotState = state;
  }
  return true;
}

void SqliteConfigTable::Close() {
  m_history->Finalize();
  m_hasHistory = false;
  sqlite3_finalize(m_query);
  sqlite3_finalize(m_store);
  sqlite3_finalize(m_policyQuery);
  m_query = nullptr;
  m_store = nullptr;
  m_policyQuery = nullptr;
  if (m_db) sqlite3_close(m_db);
  m_db = nullptr;
  m_snapshotFile.clear();
  m_snapshotState.clear();
  m_readTexts.clear();
}

bool SqliteConfigTable::IsOpen() const { return m_db != nullptr; }

const std::string& SqliteConfigTable::LastError() const { return m_lastError; }

std::size_t SqliteConfigTable::FailureCount() const { return m_failures; }

std::size_t SqliteConfigTable::ChangedSinceReadCount() const { return m_changedSinceRead; }

void SqliteConfigTable::HoldFirstRead(bool hold) {
  m_holdFirstRead = hold;
  if (hold) m_readTexts.clear();
}

void SqliteConfigTable::SetAuthorSource(std::function<RevisionAuthor()> author) {
  m_authorSource = std::move(author);
}

int SqliteConfigTable::AddAuthors() {
  int rc = Execute("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return sqlite3_extended_errcode(m_db);
  rc = SqliteHistory::AddAuthors(m_db);
  if (rc == SQLITE_OK) rc = Execute("COMMIT");
  if (rc != SQLITE_OK) {
    rc = sqlite3_extended_errcode(m_db);
    Execute("ROLLBACK");
    return rc;
  }
  // The statements of the history now name the new columns.
  return m_history->Prepare(m_db) && m_history->HasAuthors() ? SQLITE_OK : SQLITE_ERROR;
}

void SqliteConfigTable::Fail(const char* what) {
  Fail(what, sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
}

void SqliteConfigTable::Fail(const std::string& message) {
  m_lastError = message;
  ++m_failures;
}

void SqliteConfigTable::Fail(const char* what, int code, const std::string& message) {
  std::string reason = message;
  switch (code & 0xff) {
    case SQLITE_NOTADB:
      Fail("'" + m_path + "' is not a database (" + reason + ")");
      return;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      Fail("database file '" + m_path + "' is not writable (" + reason + ")");
      return;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
      const int systemError = m_db ? sqlite3_system_errno(m_db) : 0;
      if (systemError != 0) reason += std::string(": ") + std::strerror(systemError);
      if ((code & 0xff) == SQLITE_CANTOPEN) {
        Fail("cannot open database file '" + m_path + "': " + reason);
        return;
      }
      break;
    }
    default:
      break;
  }
  Fail(std::string(what) + " '" + m_path + "' failed: " + reason);
}

bool SqliteConfigTable::SnapshotHeld() const {
  return m_snapshotFile.empty() ||
         (!Exists(m_snapshotFile + "-shm") && FileState(m_snapshotFile) == m_snapshotState);
}

int SqliteConfigTable::Execute(const char* sql) {
  return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

template <class Step>
int SqliteConfigTable::RetryWhileBusy(const Step& step) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(m_busyTimeoutMs);
  for (;;) {
    const int rc = step();
    if (rc == SQLITE_OK || !IsBusy(rc) || std::chrono::steady_clock::now() >= deadline) {
      return rc;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool SqliteConfigTable::HasTable(const char* name) {
  SqliteStatement statement;
  if (statement.Prepare(m_db, kHasTable) != SQLITE_OK) return false;
  return BindText(statement.Get(), 1, name) && sqlite3_step(statement.Get()) == SQLITE_ROW;
}

bool SqliteConfigTable::PrepareSchema() {
  // Switching to write-ahead mode and creating the tables are the steps that
  // several processes opening a new file at once contend for; each is retried
  // while another connection holds the file, up to the busy timeout.
  if (RetryWhileBusy([&] { return Execute("PRAGMA journal_mode=WAL"); }) != SQLITE_OK) {
    Fail("opening the database");
    return false;
  }
  int version = 0;
  {
    SqliteStatement statement;
    const int rc = RetryWhileBusy([&] { return statement.Prepare(m_db, "PRAGMA user_version"); });
    if (rc != SQLITE_OK || sqlite3_step(statement.Get()) != SQLITE_ROW) {
      Fail("opening the database");
      return false;
    }
    version = sqlite3_column_int(statement.Get(), 0);
  }
  if (version > SqliteHistory::kSchemaVersion) {
    Fail("'" + m_path + "' holds settings of a newer layout (schema version " +
         std::to_string(version) + "; this build knows up to " +
         std::to_string(SqliteHistory::kSchemaVersion) + ")");
    return false;
  }
  // A file that already holds the tables needs no write transaction to open:
  // preparing the statements tells, and spares every later open the lock.
  // In a file of this build's layout, the history's columns tell, and its
  // statements wait for a command that needs them.
  m_hasHistory = PrepareStatements() &&
                 ((version == SqliteHistory::kSchemaVersion && m_history->PrepareOnUse(m_db)) ||
                  m_history->Prepare(m_db));
  if (m_hasHistory && !m_history->HasAuthors()) {
    const int added = RetryWhileBusy([&] { return AddAuthors(); });
    if (added != SQLITE_OK) {
      Fail("adding the revisions' authors to", added, sqlite3_errmsg(m_db));
      return false;
    }
  }
  if (m_hasHistory) {
    if (version >= SqliteHistory::kSchemaVersion) return true;
    const int added = RetryWhileBusy([&] { return AddFieldScopes(); });
    if (added != SQLITE_OK) {
      Fail("adding the field scopes to", added, sqlite3_errmsg(m_db));
      return false;
    }
    return true;
  }
  std::string reason;
  bool foreign = false;
  const int created = RetryWhileBusy([&] { return CreateSchema(foreign, reason); });
  if (foreign) {
    Fail("'" + m_path + "' holds a settings table of another layout (" + reason + ")");
    return false;
  }
  if (created != SQLITE_OK) {
    Fail("creating the settings table in", created, reason);
    return false;
  }
  m_hasHistory = true;
  return true;
}

int SqliteConfigTable::CreateSchema(bool& foreign, std::string& reason) {
  foreign = false;
  int rc = Execute("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    reason = sqlite3_errmsg(m_db);
    return sqlite3_extended_errcode(m_db);
  }
  // With the write lock held, other processes that open the file at the same
  // moment have created the tables or not; what is there now decides.
  const bool hasSettings = PrepareStatements();
  if (!hasSettings || !m_history->Prepare(m_db)) {
    // Tables of these names but not of this layout belong to someone else
    // and are left as they are.
    if ((!hasSettings && HasTable("local_config")) || HasTable("local_config_revision") ||
        HasTable("local_config_setting")) {
      foreign = true;
    } else {
      // A new file gets every table; a file of the layout before the
      // history gets the history's tables, its documents left as they are.
      const std::string schema = std::string(kCreateTable) + ";" + SqliteHistory::kCreateSchema +
                                 kCreateFieldScopeSchema + kCreateSiteDefaultSchema +
                                 kCreatePolicySchema;
      rc = Execute(schema.c_str());
      foreign = rc == SQLITE_OK && (!PrepareStatements() || !m_history->Prepare(m_db));
    }
  }
  if (rc == SQLITE_OK && !foreign) rc = Execute("COMMIT");
  if (foreign || rc != SQLITE_OK) {
    if (rc != SQLITE_OK) rc = sqlite3_extended_errcode(m_db);
    reason = sqlite3_errmsg(m_db);
    Execute("ROLLBACK");
  }
  return rc;
}

bool SqliteConfigTable::RefusesTornRead() {
  if (SnapshotHeld()) return false;
  Fail("database file '" + m_path + "' was written to while it was read; try again");
  return true;
}

bool SqliteConfigTable::RefusesWrites() {
  if (m_store) return false;
  Fail("database file '" + m_path + "' was opened for reading only");
  return true;
}

bool SqliteConfigTable::PrepareStatements() {
  sqlite3_finalize(m_query);
  sqlite3_finalize(m_store);
  if (sqlite3_prepare_v2(m_db, kQuery, -1, &m_query, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(m_db, kStore, -1, &m_store, nullptr) == SQLITE_OK) {
    return true;
  }
  sqlite3_finalize(m_query);
  sqlite3_finalize(m_store);
  m_query = nullptr;
  m_store = nullptr;
  return false;
}

int SqliteConfigTable::QueryCurrent(const LocalConfigKey& key, std::string& text) {
  text.clear();
  StatementUse use(m_query);
  if (!BindText(m_query, 1, key.first) || !BindText(m_query, 2, key.second)) {
    return sqlite3_extended_errcode(m_db);
  }
  const int rc = sqlite3_step(m_query);
  if (rc == SQLITE_DONE) return SQLITE_OK;
  if (rc != SQLITE_ROW) return rc;
  text = ColumnBytes(m_query, 0);
  return SQLITE_OK;
}

int SqliteConfigTable::QueryConfig(const LocalConfigKey& key, std::string& text) {
  if (QueryStoredDocument(key, text) != 0) return -1;
  if (!m_holdFirstRead || m_readTexts.count(key) == 0) m_readTexts[key] = text;
  return 0;
}

int SqliteConfigTable::QueryStoredDocument(const LocalConfigKey& key, std::string& text) {
  text.clear();
  if (!m_db) return -1;
  if (QueryCurrent(key, text) != SQLITE_OK) {
    text.clear();
    Fail("reading the settings from");
    return -1;
  }
  if (RefusesTornRead()) {
    text.clear();
    return -1;
  }
  return 0;
}

int SqliteConfigTable::InsertConfig(const LocalConfigKey& key, const std::string& text) {
  return Store(key, text);
}

int SqliteConfigTable::UpdateConfig(const LocalConfigKey& key, const std::string& text) {
  return Store(key, text);
}

int SqliteConfigTable::Store(const LocalConfigKey& key, const std::string& text) {
  if (!m_db) return -1;
  if (RefusesWrites()) return -1;
  // An immediate transaction takes the write lock up front, waiting for other
  // writers through the busy timeout, so the write never meets a snapshot
  // that another process has overtaken. The document it replaces is read
  // and kept as a revision inside the same transaction.
  if (Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    Fail("writing the settings to");
    return -1;
  }
  std::string current;
  int rc = QueryCurrent(key, current);
  const auto read = m_readTexts.find(key);
  if (rc == SQLITE_OK && read != m_readTexts.end() && current != read->second && current != text) {
    Execute("ROLLBACK");
    ++m_changedSinceRead;
    Fail("writing the settings to '" + m_path + "' refused: " + kChangedSinceRead);
    return -1;
  }
  const bool unchanged = rc == SQLITE_OK && !current.empty() && current == text;
  if (rc == SQLITE_OK && !unchanged) {
    rc = m_history->Record(m_db, key, current, text, CurrentUtcTime(),
                           m_authorSource ? m_authorSource() : RevisionAuthor());
  }
  if (rc == SQLITE_OK && !unchanged) {
    StatementUse use(m_store);
    if (!BindText(m_store, 1, key.first) || !BindText(m_store, 2, key.second) ||
        !BindText(m_store, 3, text)) {
      rc = sqlite3_extended_errcode(m_db);
    } else {
      rc = sqlite3_step(m_store);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  if (rc == SQLITE_OK) rc = Execute("COMMIT");
  if (rc == SQLITE_OK) {
    m_readTexts.erase(key);
    return 0;
  }
  const int code = sqlite3_extended_errcode(m_db);
  const std::string reason = sqlite3_errmsg(m_db);
  Execute("ROLLBACK");
  Fail("writing the settings to", code, reason);
  return -1;
}

int SqliteConfigTable::ListRevisions(const LocalConfigKey& key,
                                     std::vector<ConfigRevision>& revisions) {
  revisions.clear();
  if (!m_db) return -1;
  int rc = SQLITE_OK;
  {
    // One snapshot for the current document and the revisions.
    ReadTransaction transaction(m_db);
    std::string current;
    rc = transaction.Begun() ? QueryCurrent(key, current) : sqlite3_extended_errcode(m_db);
    if (rc == SQLITE_OK && m_hasHistory) {
      rc = m_history->List(m_db, key, current, revisions);
    } else if (rc == SQLITE_OK && !current.empty()) {
      ConfigRevision only;
      only.number = 1;
      only.size = current.size();
      only.current = true;
      revisions.push_back(only);
    }
  }
  if (rc != SQLITE_OK) {
    revisions.clear();
    Fail("reading the history from");
    return -1;
  }
  if (RefusesTornRead()) {
    revisions.clear();
    return -1;
  }
  return 0;
}

int SqliteConfigTable::QueryRevision(const LocalConfigKey& key, std::int64_t number,
                                     std::string& text) {
  text.clear();
  if (!m_db) return -1;
  bool found = false;
  int rc = SQLITE_OK;
  {
    ReadTransaction transaction(m_db);
    std::string current;
    rc = transaction.Begun() ? QueryCurrent(key, current) : sqlite3_extended_errcode(m_db);
    if (rc == SQLITE_OK && m_hasHistory) {
      rc = m_history->Query(m_db, key, current, number, text, found);
    } else if (rc == SQLITE_OK && number == 1 && !current.empty()) {
      text = current;
      found = true;
    }
  }
  if (rc != SQLITE_OK) {
    text.clear();
    Fail("reading the history from");
    return -1;
  }
  if (RefusesTornRead()) {
    text.clear();
    return -1;
  }
  return found ? 0 : 1;
}

int SqliteConfigTable::QueryHistoryKeep(std::int64_t& keep) {
  if (!m_db) return -1;
  if (!m_hasHistory) {
    keep = kDefaultKeep;
    return 0;
  }
  if (m_history->Keep(m_db, keep) != SQLITE_OK) {
    Fail("reading the history setting from");
    return -1;
  }
  return 0;
}

int SqliteConfigTable::SetHistoryKeep(std::int64_t keep) {
  if (!m_db) return -1;
  if (keep < 0) {
    Fail(std::string("the number of revisions kept cannot be negative"));
    return -1;
  }
  if (RefusesWrites()) return -1;
  if (Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    Fail("changing the history setting of");
    return -1;
  }
  int rc = m_history->SetKeep(m_db, keep);
  if (rc == SQLITE_OK) rc = Execute("COMMIT");
  if (rc == SQLITE_OK) return 0;
  const int code = sqlite3_extended_errcode(m_db);
  const std::string reason = sqlite3_errmsg(m_db);
  Execute("ROLLBACK");
  Fail("changing the history setting of", code, reason);
  return -1;
}

}  // namespace LocalDBLogical
