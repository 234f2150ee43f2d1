// The two database peers as the database contract runs them: a store of the
// test's own (a new SQLite file, or a new database on the process's private
// PostgreSQL server), peers opened on it, and a connection of the test's own
// to look inside or to hold a lock, as another program would.
#pragma once

#include <PostgresChangeFeed.h>
#include <PostgresConnection.h>
#include <PostgresDBManager.h>
#include <PostgresSchema.h>
#include <SqliteChangeFeed.h>
#include <SqliteDBManager.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "PrivateServer.h"
#include "ScratchDirectory.h"
#include "SqlSession.h"
#include "SqliteRaw.h"

using LocalDBLogical::ILocalConfigHistory;
using LocalDBLogical::ILocalConfigTable;
using LocalDBLogical::ILocalDBManager;
using LocalDBLogical::LocalConfigKey;

// A count read back as text; a failed read counts as no row at all.
inline std::size_t Count(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    ADD_FAILURE() << "cannot count the rows: '" << text << "'";
    return 0;
  }
  return std::stoul(text);
}

// One peer opened on a store; owns the manager.
class OpenedPeer {
 public:
  virtual ~OpenedPeer() = default;
  virtual bool Opened() const = 0;
  virtual ILocalDBManager& Manager() = 0;
  virtual std::string LastError() const = 0;
  virtual ILocalConfigHistory* History() = 0;
  // Writes refused because another connection stored since the query.
  virtual std::size_t ChangedSinceReadCount() const = 0;
  virtual void HoldFirstRead(bool hold) = 0;
  // The layer the plugin is given (see WorkstationConfigTable).
  virtual LocalDBLogical::WorkstationConfigTable& Workstation() = 0;
  // The program the peer names as the author of what it stores.
  virtual void SetProgram(const std::string& program) = 0;
  ILocalConfigTable* Table() { return Manager().GetLocalConfigTable(); }
};

template <class ManagerType>
class PeerOf : public OpenedPeer {
 public:
  template <class... Arguments>
  explicit PeerOf(Arguments&&... arguments)
      : m_opened(m_manager.Open(std::forward<Arguments>(arguments)...)) {}
  bool Opened() const override { return m_opened; }
  ILocalDBManager& Manager() override { return m_manager; }
  std::string LastError() const override { return m_manager.LastError(); }
  ILocalConfigHistory* History() override { return m_manager.GetHistory(); }
  std::size_t ChangedSinceReadCount() const override { return m_manager.ChangedSinceReadCount(); }
  void HoldFirstRead(bool hold) override { m_manager.HoldFirstRead(hold); }
  LocalDBLogical::WorkstationConfigTable& Workstation() override {
    return m_manager.Workstation();
  }
  void SetProgram(const std::string& program) override { m_manager.SetProgram(program); }
  ManagerType& Concrete() { return m_manager; }

 private:
  ManagerType m_manager;
  bool m_opened;
};

// A peer's table itself, opened on a store, for what hosts and tools ask of
// the table beneath the plugin's layer (the site policy).
class OpenedTable {
 public:
  virtual ~OpenedTable() = default;
  virtual bool Opened() const = 0;
  virtual LocalDBLogical::ISitePolicyStore& Policy() = 0;
  virtual ILocalConfigTable& Table() = 0;
  virtual std::string LastError() const = 0;
  // Who the table names as the author of what it stores.
  virtual void SetAuthor(const LocalDBLogical::RevisionAuthor& author) = 0;
};

template <class TableType>
class TableOf : public OpenedTable {
 public:
  TableOf(const std::string& target, bool readOnly)
      : m_opened(readOnly ? m_table.OpenReadOnly(target) : m_table.Open(target)) {}
  bool Opened() const override { return m_opened; }
  LocalDBLogical::ISitePolicyStore& Policy() override { return m_table; }
  ILocalConfigTable& Table() override { return m_table; }
  std::string LastError() const override { return m_table.LastError(); }
  void SetAuthor(const LocalDBLogical::RevisionAuthor& author) override {
    m_table.SetAuthorSource([author] { return author; });
  }
  TableType& Concrete() { return m_table; }

 private:
  TableType m_table;
  bool m_opened;
};

// Holds the store's write lock from another connection until released.
class WriteBlock {
 public:
  virtual ~WriteBlock() = default;
  virtual void Release() = 0;
};

// A place a peer cannot use, and what its refusal must say and not say.
struct UnusableTarget {
  std::string what;
  std::string target;               // handed to Open
  std::string reason;               // in the message
  std::vector<std::string> named;   // in the message too (file, host, port, database)
  std::vector<std::string> hidden;  // never in the message (passwords)
  std::string untouchedFile;        // a file whose bytes must stay as they were
};

class ContractStore {
 public:
  virtual ~ContractStore() = default;
  virtual const char* Name() const = 0;
  // A peer on the test's store; `timeoutMs` 0 keeps the peer's own time
  // limit for waiting on other connections.
  virtual std::unique_ptr<OpenedPeer> Open(int timeoutMs = 0) = 0;
  // A peer on another place (a file, a URI).
  virtual std::unique_ptr<OpenedPeer> OpenAt(const std::string& target) = 0;
  // The peer's table on the test's store, opened for reading only or not.
  virtual std::unique_ptr<OpenedTable> OpenTable(bool readOnly = false) = 0;
  // The store's change feed, opened; null (and a failure) when it cannot be.
  virtual std::unique_ptr<LocalDBLogical::ConfigChangeFeed> OpenFeed() = 0;
  // The stored text of a key read by a connection of the test's own.
  virtual std::string RawDocument(const LocalConfigKey& key) = 0;
  virtual std::size_t RowCount() = 0;
  // Replaces the stored document of `key` as an administrator would by
  // hand (sqlite3, psql), past the peer: the row's other columns untouched.
  virtual void EditByHand(const LocalConfigKey& key, const std::string& text) = 0;
  // The store's own check of its soundness: "ok", or what is wrong.
  virtual std::string Soundness() = 0;
  virtual std::unique_ptr<WriteBlock> BlockWrites() = 0;
  // The words of the peer's message when writes wait past its time limit.
  virtual std::string TimeoutReason() const = 0;
  virtual std::vector<UnusableTarget> UnusableTargets() = 0;
  // The contract's table gives PostgreSQL's refusals of its own.
  virtual bool IsPostgres() const = 0;
  // The database role of a peer's session, which the server records as the
  // author's; empty for a store without roles.
  virtual std::string Role() { return std::string(); }
};

// ---- SQLite: a new file in a scratch directory.

class SqliteStore : public ContractStore {
 public:
  const char* Name() const override { return "Sqlite"; }
  std::unique_ptr<OpenedPeer> Open(int timeoutMs) override {
    if (timeoutMs == 0) return std::make_unique<PeerOf<LocalDBLogical::SqliteDBManager>>(Path());
    return std::make_unique<PeerOf<LocalDBLogical::SqliteDBManager>>(Path(), timeoutMs);
  }
  std::unique_ptr<OpenedPeer> OpenAt(const std::string& target) override {
    return std::make_unique<PeerOf<LocalDBLogical::SqliteDBManager>>(target);
  }
  std::unique_ptr<OpenedTable> OpenTable(bool readOnly) override {
    return std::make_unique<TableOf<LocalDBLogical::SqliteConfigTable>>(Path(), readOnly);
  }
  std::unique_ptr<LocalDBLogical::ConfigChangeFeed> OpenFeed() override {
    auto feed = std::make_unique<LocalDBLogical::SqliteChangeFeed>();
    if (feed->Open(Path())) return feed;
    ADD_FAILURE() << feed->LastError();
    return nullptr;
  }
  std::string RawDocument(const LocalConfigKey& key) override {
    // The keys were stored as text: compared as text.
    return SqliteRaw(Path()).Text(
        "SELECT document FROM local_config WHERE CAST(key_first AS BLOB) = ?1 AND "
        "CAST(key_second AS BLOB) = ?2",
        {key.first, key.second});
  }
  std::size_t RowCount() override {
    return Count(SqliteRaw(Path()).Text("SELECT count(*) FROM local_config"));
  }
  void EditByHand(const LocalConfigKey& key, const std::string& text) override {
    EXPECT_EQ(SqliteRaw(Path()).Run("UPDATE local_config SET document = ?3"
                                    " WHERE key_first = ?1 AND key_second = ?2",
                                    {key.first, key.second, text}),
              SQLITE_DONE);
  }
  std::string Soundness() override { return SqliteRaw(Path()).Text("PRAGMA integrity_check"); }
  std::unique_ptr<WriteBlock> BlockWrites() override {
    class Block : public WriteBlock {
     public:
      explicit Block(const std::string& path) : m_raw(path) {
        EXPECT_EQ(m_raw.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
      }
      void Release() override { m_raw.Exec("COMMIT"); }

     private:
      SqliteRaw m_raw;
    };
    return std::make_unique<Block>(Path());
  }
  std::string TimeoutReason() const override { return "locked"; }
  std::vector<UnusableTarget> UnusableTargets() override {
    const std::string text = m_dir.Write("notes.txt", std::string(2048, 'n') + "\nplain text\n");
    SqliteRaw(m_dir.Write("other.db", "")).Exec("CREATE TABLE local_config (x)");
    return {
        {"a text file", text, "is not a database", {text}, {}, text},
        {"a missing directory",
         m_dir.File("missing/settings.db"),
         "cannot open database file",
         {m_dir.File("missing/settings.db")},
         {},
         ""},
        {"a directory", m_dir.Path().string(), "cannot open database file", {m_dir.Path()}, {}, ""},
        {"a table of another layout",
         m_dir.File("other.db"),
         "another layout",
         {m_dir.File("other.db")},
         {},
         ""},
        {"no name", "", "no file name", {}, {}, ""},
    };
  }
  bool IsPostgres() const override { return false; }

  std::string Path() const { return m_dir.File("settings.db"); }

 private:
  ScratchDirectory m_dir;
};

// ---- PostgreSQL: a new database on the process's private server.

class PostgresStore : public ContractStore {
 public:
  PostgresStore() : m_server(PrivateServer::Shared()) {
    if (!m_server.Ready()) {
      ADD_FAILURE() << "no private PostgreSQL server: " << m_server.Error();
      return;
    }
    m_database = m_server.CreateDatabase();
    EXPECT_FALSE(m_database.empty()) << m_server.Error();
  }
  const char* Name() const override { return "Postgres"; }
  std::unique_ptr<OpenedPeer> Open(int timeoutMs) override {
    return std::make_unique<PeerOf<LocalDBLogical::PostgresDBManager>>(Uri(timeoutMs));
  }
  std::unique_ptr<OpenedPeer> OpenAt(const std::string& target) override {
    return std::make_unique<PeerOf<LocalDBLogical::PostgresDBManager>>(target);
  }
  std::unique_ptr<OpenedTable> OpenTable(bool readOnly) override {
    return std::make_unique<TableOf<LocalDBLogical::PostgresConfigTable>>(Uri(), readOnly);
  }
  std::unique_ptr<LocalDBLogical::ConfigChangeFeed> OpenFeed() override {
    auto feed = std::make_unique<LocalDBLogical::PostgresChangeFeed>();
    if (feed->Open(Uri())) return feed;
    ADD_FAILURE() << feed->LastError();
    return nullptr;
  }
  std::string RawDocument(const LocalConfigKey& key) override {
    return Admin().Value(
        "SELECT document FROM local_config WHERE key_first = $1 AND key_second = $2",
        {key.first, key.second});
  }
  std::size_t RowCount() override {
    return Count(Admin().Value("SELECT count(*) FROM local_config"));
  }
  void EditByHand(const LocalConfigKey& key, const std::string& text) override {
    EXPECT_TRUE(Admin().Run("UPDATE local_config SET document = $3"
                            " WHERE key_first = $1 AND key_second = $2",
                            {key.first, key.second, text}))
        << Admin().Error();
  }
  // The server keeps its tables sound by itself.
  std::string Soundness() override { return "ok"; }
  std::unique_ptr<WriteBlock> BlockWrites() override {
    class Block : public WriteBlock {
     public:
      explicit Block(const std::string& uri) : m_session(uri) {
        EXPECT_TRUE(m_session.Run("BEGIN; LOCK TABLE local_config IN EXCLUSIVE MODE"))
            << m_session.Error();
      }
      void Release() override { m_session.Run("COMMIT"); }

     private:
      SqlSession m_session;
    };
    return std::make_unique<Block>(m_server.Uri(m_database));
  }
  std::string TimeoutReason() const override { return "statement timeout"; }
  std::string Role() override { return SqlSession(Uri()).Value("SELECT current_user"); }
  std::vector<UnusableTarget> UnusableTargets() override {
    const std::string secret = "Wr0ng-s3cret";
    m_server.CreateRole(m_database, "operator", "right-s3cret", false);
    const std::string noServer = m_empty.Path().string();
    const int closedPort = ClosedPort();
    std::vector<UnusableTarget> targets = {
        {"no server at the socket folder",
         "postgresql://operator:" + secret + "@/" + m_database + "?host=" + noServer,
         "No such file or directory",
         {"host '" + noServer + "'", "port 5432", "database '" + m_database + "'"},
         {secret},
         ""},
        {"nothing listening on the port",
         "postgresql://operator:" + secret + "@127.0.0.1:" + std::to_string(closedPort) + "/" +
             m_database,
         "Connection refused",
         {"host '127.0.0.1'", "port " + std::to_string(closedPort), m_database},
         {secret},
         ""},
        {"refused credentials",
         m_server.Uri(m_database, "operator", secret),
         "password authentication failed",
         {"host '" + m_server.SocketDirectory() + "'", "database '" + m_database + "'"},
         {secret},
         ""},
        {"a missing database",
         m_server.Uri("no_such_database"),
         "does not exist",
         {"database 'no_such_database'"},
         {},
         ""},
        {"a malformed URI holding a password",
         "postgresql://operator:" + secret + "%zz@/" + m_database,
         "invalid percent-encoded token",
         {"****"},
         {secret},
         ""},
        {"a role that may not create the tables",
         m_server.Uri(m_database, "operator", "right-s3cret"),
         "permission denied",
         {"database '" + m_database + "'"},
         {"right-s3cret"},
         ""},
    };
    return targets;
  }
  bool IsPostgres() const override { return true; }

  std::string Uri(int timeoutMs = 0) const {
    std::string uri = m_server.Uri(m_database);
    if (timeoutMs > 0) uri += "&options=-c%20statement_timeout%3D" + std::to_string(timeoutMs);
    return uri;
  }
  SqlSession& Admin() {
    if (!m_admin) m_admin = std::make_unique<SqlSession>(m_server.Uri(m_database));
    return *m_admin;
  }
  PrivateServer& Server() { return m_server; }
  const std::string& Database() const { return m_database; }

 private:
  // A loopback port that nothing listens on (the kernel's pick, given back).
  static int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
  }

  PrivateServer& m_server;
  std::string m_database;
  std::unique_ptr<SqlSession> m_admin;
  ScratchDirectory m_empty;
};

inline std::unique_ptr<ContractStore> MakeStore(const std::string& name) {
  if (name == "Postgres") return std::make_unique<PostgresStore>();
  return std::make_unique<SqliteStore>();
}
