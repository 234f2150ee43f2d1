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

// Texts are bound with their length so that any byte, NUL included, is kept.
bool BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8) == SQLITE_OK;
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

// Resets a cached statement on every way out of an operation.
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

}  // namespace

SqliteConfigTable::SqliteConfigTable()
    : m_db(nullptr),
      m_query(nullptr),
      m_store(nullptr),
      m_failures(0),
      m_busyTimeoutMs(kDefaultBusyTimeoutMs) {}

SqliteConfigTable::~SqliteConfigTable() { Close(); }

bool SqliteConfigTable::Open(const std::string& path, int busyTimeoutMs) {
  Close();
  m_path = path;
  m_lastError.clear();
  m_busyTimeoutMs = busyTimeoutMs;
  if (path.empty()) {
    Fail(std::string("cannot open database: no file name given"));
    return false;
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(PlainFileName(path).c_str(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (m_db) {
      Fail("opening the database");
    } else {
      Fail("cannot open database file '" + path + "': " + sqlite3_errstr(rc));
    }
    Close();
    return false;
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, busyTimeoutMs);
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
  Close();
  m_path = path;
  m_lastError.clear();
  m_busyTimeoutMs = busyTimeoutMs;
  if (path.empty()) {
    Fail(std::string("cannot open database: no file name given"));
    return false;
  }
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
  // A hot rollback journal needs the usual open, which reports it.
  const bool inUse = Exists(real + "-shm") || Exists(real + "-journal");
  const std::string state = inUse ? std::string() : FileState(real);
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (inUse ? 0 : SQLITE_OPEN_URI);
  const int rc = sqlite3_open_v2((inUse ? PlainFileName(path) : ImmutableUri(real)).c_str(), &m_db,
                                 flags, nullptr);
  if (rc != SQLITE_OK) {
    if (m_db) {
      Fail("opening the database");
    } else {
      Fail("cannot open database file '" + path + "': " + sqlite3_errstr(rc));
    }
    Close();
    return false;
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, busyTimeoutMs);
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
  if (!inUse) {
    m_snapshotFile = real;
    m_snapshotState = state;
  }
  return true;
}

void SqliteConfigTable::Close() {
  sqlite3_finalize(m_query);
  sqlite3_finalize(m_store);
  m_query = nullptr;
  m_store = nullptr;
  if (m_db) sqlite3_close(m_db);
  m_db = nullptr;
  m_snapshotFile.clear();
  m_snapshotState.clear();
}

bool SqliteConfigTable::IsOpen() const { return m_db != nullptr; }

const std::string& SqliteConfigTable::LastError() const { return m_lastError; }

std::size_t SqliteConfigTable::FailureCount() const { return m_failures; }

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

bool SqliteConfigTable::PrepareSchema() {
  // Switching to write-ahead mode and creating the table are the steps that
  // several processes opening a new file at once contend for; each is retried
  // while another connection holds the file, up to the busy timeout.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(m_busyTimeoutMs);
  const auto retryWhileBusy = [&](const auto& step) {
    for (;;) {
      const int rc = step();
      if (rc == SQLITE_OK || !IsBusy(rc) || std::chrono::steady_clock::now() >= deadline) {
        return rc;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  if (retryWhileBusy([&] { return Execute("PRAGMA journal_mode=WAL"); }) != SQLITE_OK) {
    Fail("opening the database");
    return false;
  }
  // A file that already holds the table needs no write transaction to open:
  // preparing the statements tells, and spares every later open the lock.
  if (PrepareStatements()) return true;
  std::string reason;
  const int created = retryWhileBusy([&] {
    int rc = Execute("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) rc = Execute(kCreateTable);
    if (rc == SQLITE_OK) rc = Execute("COMMIT");
    if (rc != SQLITE_OK) {
      rc = sqlite3_extended_errcode(m_db);
      reason = sqlite3_errmsg(m_db);
      Execute("ROLLBACK");
    }
    return rc;
  });
  if (created != SQLITE_OK) {
    Fail("creating the settings table in", created, reason);
    return false;
  }
  if (!PrepareStatements()) {
    Fail("'" + m_path + "' holds a settings table of another layout (" + sqlite3_errmsg(m_db) +
         ")");
    return false;
  }
  return true;
}

bool SqliteConfigTable::PrepareStatements() {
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

int SqliteConfigTable::QueryConfig(const LocalConfigKey& key, std::string& text) {
  text.clear();
  if (!m_db) return -1;
  StatementUse use(m_query);
  if (!BindText(m_query, 1, key.first) || !BindText(m_query, 2, key.second)) {
    Fail("reading the settings from");
    return -1;
  }
  const int rc = sqlite3_step(m_query);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    Fail("reading the settings from");
    return -1;
  }
  if (rc == SQLITE_ROW) {
    const void* data = sqlite3_column_blob(m_query, 0);
    const int size = sqlite3_column_bytes(m_query, 0);
    if (data && size > 0) {
      text.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
  }
  if (!SnapshotHeld()) {
    text.clear();
    Fail("database file '" + m_path + "' was written to while it was read; try again");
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
  if (!m_store) {
    Fail("database file '" + m_path + "' was opened for reading only");
    return -1;
  }
  // An immediate transaction takes the write lock up front, waiting for other
  // writers through the busy timeout, so the write never meets a snapshot
  // that another process has overtaken.
  if (Execute("BEGIN IMMEDIATE") != SQLITE_OK) {
    Fail("writing the settings to");
    return -1;
  }
  int rc = SQLITE_OK;
  {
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
  if (rc == SQLITE_OK) return 0;
  const int code = sqlite3_extended_errcode(m_db);
  const std::string reason = sqlite3_errmsg(m_db);
  Execute("ROLLBACK");
  Fail("writing the settings to", code, reason);
  return -1;
}

}  // namespace LocalDBLogical
