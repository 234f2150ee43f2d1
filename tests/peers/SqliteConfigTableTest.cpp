#include <SqliteDBManager.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDirectory.h"

namespace {

using LocalDBLogical::ConfigRevision;
using LocalDBLogical::ILocalConfigHistory;
using LocalDBLogical::ILocalConfigTable;
using LocalDBLogical::LocalConfigKey;
using LocalDBLogical::SqliteDBManager;

// A connection of its own, as another program would open the file.
class RawConnection {
 public:
  explicit RawConnection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
    sqlite3_busy_timeout(m_db, 30000);
  }
  ~RawConnection() { sqlite3_close(m_db); }

  std::string Text(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      if (text) result = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    return result;
  }
  int Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

 private:
  sqlite3* m_db = nullptr;
};

std::string Query(ILocalConfigTable& table, const LocalConfigKey& key) {
  std::string text = "stale";
  EXPECT_EQ(table.QueryConfig(key, text), 0);
  return text;
}

TEST(SqliteConfigTable, NothingStoredGivesAnEmptyText) {
  ScratchDirectory dir;
  SqliteDBManager manager;
  EXPECT_EQ(manager.GetResourceName(), "LocalDBManager");
  EXPECT_EQ(manager.GetLocalConfigTable(), nullptr) << "no table before Open";
  ASSERT_TRUE(manager.Open(dir.File("settings.db"))) << manager.LastError();
  ILocalConfigTable* table = manager.GetLocalConfigTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Query(*table, {"nobody", "localhost"}), "");
}

TEST(SqliteConfigTable, InsertThenUpdateKeepsOneRowPerKeyAcrossReopening) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(path)) << manager.LastError();
    ILocalConfigTable& table = *manager.GetLocalConfigTable();
    EXPECT_EQ(table.InsertConfig({"alice", "srv"}, "{ \"v\" : 1 }"), 0);
    EXPECT_EQ(table.UpdateConfig({"alice", "srv"}, "{ \"v\" : 2 }"), 0);
    EXPECT_EQ(table.InsertConfig({"alice", "other"}, "second server"), 0);
  }
  SqliteDBManager reopened;
  ASSERT_TRUE(reopened.Open(path)) << reopened.LastError();
  ILocalConfigTable& table = *reopened.GetLocalConfigTable();
  EXPECT_EQ(Query(table, {"alice", "srv"}), "{ \"v\" : 2 }");
  EXPECT_EQ(Query(table, {"alice", "other"}), "second server");

  RawConnection raw(path);
  EXPECT_EQ(raw.Text("SELECT count(*) FROM local_config"), "2");
  EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
}

TEST(SqliteConfigTable, InsertOverAnExistingRowAndUpdateOfAMissingOneBothStore) {
  // Another process may have written between a caller's query and its write.
  ScratchDirectory dir;
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(dir.File("settings.db"))) << manager.LastError();
  ILocalConfigTable& table = *manager.GetLocalConfigTable();
  EXPECT_EQ(table.UpdateConfig({"bob", "srv"}, "first"), 0);
  EXPECT_EQ(Query(table, {"bob", "srv"}), "first");
  EXPECT_EQ(table.InsertConfig({"bob", "srv"}, "second"), 0);
  EXPECT_EQ(Query(table, {"bob", "srv"}), "second");
}

TEST(SqliteConfigTable, AnyTextWorksAsKeyAndDocument) {
  const std::string large(64 * 1024, 'x');
  const std::string nul("a\0b", 3);
  const struct {
    const char* what;
    LocalConfigKey key;
    std::string document;
  } cases[] = {
      {"quotes", {"O'Brien \"the\" admin", "srv'; --"}, "it's \"quoted\""},
      {"statement text", {"'); DROP TABLE local_config; --", "x"}, "DROP TABLE local_config"},
      {"percent signs", {"%s%n%d%%", "%x"}, "100% %s"},
      {"new lines", {"line\none", "\r\n"}, "a\nb\r\nc\n"},
      {"64 KiB", {large, large}, large + large},
      {"embedded NUL", {nul, nul}, nul},
      {"UTF-8", {"\xe7\x94\xa8\xe6\x88\xb7", "\xc3\xa9t\xc3\xa9"}, "\xe2\x9c\x93"},
      {"empty texts", {"", ""}, "document of the empty key"},
      {"split differently 1", {"ab", "c"}, "ab|c"},
      {"split differently 2", {"a", "bc"}, "a|bc"},
  };
  ScratchDirectory dir;
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(dir.File("settings.db"))) << manager.LastError();
  ILocalConfigTable& table = *manager.GetLocalConfigTable();
  for (const auto& c : cases) EXPECT_EQ(table.InsertConfig(c.key, c.document), 0) << c.what;
  for (const auto& c : cases) EXPECT_EQ(Query(table, c.key), c.document) << c.what;
  EXPECT_EQ(Query(table, {"a\0c", "x"}), "") << "a key that only shares a prefix finds nothing";
  RawConnection raw(dir.File("settings.db"));
  EXPECT_EQ(raw.Text("SELECT count(*) FROM local_config"), std::to_string(std::size(cases)));
}

TEST(SqliteConfigTable, FilesThatCannotServeGiveAClearError) {
  ScratchDirectory dir;
  const std::string text = dir.Write("notes.txt", std::string(2048, 'n') + "\nplain text\n");
  RawConnection(dir.Write("other.db", "")).Exec("CREATE TABLE local_config (x)");
  const struct {
    const char* what;
    std::string path;
    std::string expected;
  } cases[] = {
      {"a text file", text, "is not a database"},
      {"a missing directory", dir.File("missing/settings.db"), "cannot open database file"},
      {"a directory", dir.Path().string(), "cannot open database file"},
      {"a table of another layout", dir.File("other.db"), "another layout"},
      {"no name", "", "no file name"},
  };
  for (const auto& c : cases) {
    SqliteDBManager manager;
    EXPECT_FALSE(manager.Open(c.path)) << c.what;
    EXPECT_NE(manager.LastError().find(c.expected), std::string::npos)
        << c.what << ": " << manager.LastError();
    if (!c.path.empty()) {
      EXPECT_NE(manager.LastError().find(c.path), std::string::npos) << "names the file";
    }
    EXPECT_EQ(manager.GetLocalConfigTable(), nullptr) << c.what;
  }
  EXPECT_EQ(ReadFile(text), std::string(2048, 'n') + "\nplain text\n") << "left untouched";
}

TEST(SqliteConfigTable, AReadOnlyFileIsRefused) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  }
  ::chmod(dir.Path().c_str(), 0777);
  ::chmod(path.c_str(), 0444);
  // File modes do not bind the superuser: the attempt runs in a child that
  // gives up its privileges first.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(report[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    SqliteDBManager manager;
    const bool opened = manager.Open(path);
    const std::string& error = manager.LastError();
    if (::write(report[1], error.data(), error.size()) < 0) ::_exit(4);
    ::_exit(opened ? 1 : 0);
  }
  ::close(report[1]);
  std::string error;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "opened a read-only file for writing";
  EXPECT_NE(error.find("not writable"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(SqliteConfigTable, AWriteWaitsForAnotherConnectionsTransaction) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  RawConnection other(path);
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Exec("COMMIT");
  });
  EXPECT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "waited"), 0)
      << manager.LastError();
  release.join();
  EXPECT_EQ(Query(*manager.GetLocalConfigTable(), {"u", "s"}), "waited");
}

TEST(SqliteConfigTable, AWriteBlockedPastTheTimeoutFailsAndSaysWhy) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path, 50)) << manager.LastError();
  ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "before"), 0);
  RawConnection other(path);
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  EXPECT_NE(manager.GetLocalConfigTable()->UpdateConfig({"u", "s"}, "after"), 0);
  EXPECT_NE(manager.LastError().find("locked"), std::string::npos) << manager.LastError();
  other.Exec("COMMIT");
  EXPECT_EQ(Query(*manager.GetLocalConfigTable(), {"u", "s"}), "before");
  std::vector<ConfigRevision> revisions;
  ASSERT_EQ(manager.GetHistory()->ListRevisions({"u", "s"}, revisions), 0);
  EXPECT_EQ(revisions.size(), 1u) << "a write that failed left no revision";
  EXPECT_EQ(RawConnection(path).Text("SELECT count(*) FROM local_config_revision"), "1");
}

std::vector<ConfigRevision> Revisions(ILocalConfigHistory& history, const LocalConfigKey& key) {
  std::vector<ConfigRevision> revisions;
  EXPECT_EQ(history.ListRevisions(key, revisions), 0) << history.LastError();
  return revisions;
}

std::string Revision(ILocalConfigHistory& history, const LocalConfigKey& key, std::int64_t n) {
  std::string text;
  EXPECT_EQ(history.QueryRevision(key, n, text), 0) << "revision " << n;
  return text;
}

TEST(SqliteConfigTable, AFileOfTheLayoutBeforeTheHistoryGetsItsTablesAndKeepsItsDocuments) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    RawConnection raw(dir.Write("settings.db", ""));
    ASSERT_EQ(raw.Exec("CREATE TABLE local_config (key_first TEXT NOT NULL, key_second TEXT NOT "
                       "NULL, document TEXT NOT NULL, PRIMARY KEY (key_first, key_second));"
                       "INSERT INTO local_config VALUES ('alice', 'srv', 'stored long ago')"),
              SQLITE_OK);
  }
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  ILocalConfigHistory& history = *manager.GetHistory();
  std::vector<ConfigRevision> revisions = Revisions(history, {"alice", "srv"});
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].number, 1);
  EXPECT_TRUE(revisions[0].current);
  EXPECT_EQ(revisions[0].storedAt, "") << "stored before any time was kept";
  EXPECT_EQ(Revision(history, {"alice", "srv"}, 1), "stored long ago");

  ASSERT_EQ(manager.GetLocalConfigTable()->UpdateConfig({"alice", "srv"}, "new"), 0);
  revisions = Revisions(history, {"alice", "srv"});
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].number, 2);
  EXPECT_NE(revisions[0].storedAt, "");
  EXPECT_EQ(revisions[1].number, 1);
  EXPECT_EQ(revisions[1].storedAt, "");
  EXPECT_EQ(Revision(history, {"alice", "srv"}, 1), "stored long ago");
  RawConnection raw(path);
  EXPECT_EQ(raw.Text("PRAGMA user_version"), "1");
  EXPECT_EQ(raw.Text("SELECT value FROM local_config_setting WHERE name = 'history_keep'"), "100");
}

TEST(SqliteConfigTable, ADocumentWrittenPastThePeerIsKeptByTheNextWrite) {
  // Another program, or a broken disk, may leave a text that no revision
  // holds; the write that replaces it must not lose it.
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  ILocalConfigTable& table = *manager.GetLocalConfigTable();
  ASSERT_EQ(table.UpdateConfig({"alice", "srv"}, "first"), 0);
  ASSERT_EQ(RawConnection(path).Exec("UPDATE local_config SET document = '{ not json'"), SQLITE_OK);
  std::vector<ConfigRevision> revisions = Revisions(*manager.GetHistory(), {"alice", "srv"});
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].number, 2);
  EXPECT_TRUE(revisions[0].current);
  EXPECT_EQ(Revision(*manager.GetHistory(), {"alice", "srv"}, 2), "{ not json");

  ASSERT_EQ(table.UpdateConfig({"alice", "srv"}, "defaults"), 0);
  revisions = Revisions(*manager.GetHistory(), {"alice", "srv"});
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[0].number, 3);
  EXPECT_EQ(Revision(*manager.GetHistory(), {"alice", "srv"}, 2), "{ not json");
  EXPECT_EQ(revisions[1].storedAt, "") << "its time is not known";
  EXPECT_EQ(Revision(*manager.GetHistory(), {"alice", "srv"}, 1), "first");
}

TEST(SqliteConfigTable, FilesOfANewerOrForeignLayoutAreRefusedAndLeftAlone) {
  ScratchDirectory dir;
  const std::string newer = dir.File("newer.db");
  {
    SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(newer)) << manager.LastError();
  }
  ASSERT_EQ(RawConnection(newer).Exec("PRAGMA user_version = 2"), SQLITE_OK);
  const std::string foreign = dir.File("foreign.db");
  RawConnection(dir.Write("foreign.db", ""))
      .Exec("CREATE TABLE local_config (key_first TEXT, key_second TEXT, document TEXT,"
            " PRIMARY KEY (key_first, key_second));"
            "CREATE TABLE local_config_revision (x)");
  const struct {
    const char* what;
    std::string path;
    const char* expected;
  } cases[] = {
      {"a newer schema version", newer, "newer layout (schema version 2"},
      {"a revision table of another layout", foreign, "another layout"},
  };
  for (const auto& c : cases) {
    SqliteDBManager manager;
    EXPECT_FALSE(manager.Open(c.path)) << c.what;
    EXPECT_NE(manager.LastError().find(c.expected), std::string::npos)
        << c.what << ": " << manager.LastError();
  }
  RawConnection raw(foreign);
  EXPECT_EQ(raw.Text("PRAGMA user_version"), "0") << "left as it was";
  EXPECT_EQ(raw.Text("SELECT count(*) FROM sqlite_master WHERE name = 'local_config_setting'"),
            "0");
}

// Several processes open one new file at the same moment and write to their
// own key and to a shared key many times over.
TEST(SqliteConfigTable, ConcurrentProcessesAllSucceedAndLoseNothing) {
  constexpr int kProcesses = 8;
  constexpr int kWrites = 40;
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      while (::read(start[0], &byte, 1) > 0) {
      }
      int failures = 0;
      {
        SqliteDBManager manager;
        if (!manager.Open(path)) ::_exit(100);
        ILocalConfigTable& table = *manager.GetLocalConfigTable();
        const std::string own = "user" + std::to_string(p);
        for (int i = 0; i < kWrites; ++i) {
          std::string current;
          if (table.QueryConfig({own, "srv"}, current) != 0) ++failures;
          const std::string next = own + " write " + std::to_string(i);
          const int rc = current.empty() ? table.InsertConfig({own, "srv"}, next)
                                         : table.UpdateConfig({own, "srv"}, next);
          if (rc != 0) ++failures;
          if (table.UpdateConfig({"shared", "srv"}, next) != 0) ++failures;
        }
      }
      ::_exit(failures > 99 ? 99 : failures);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes in process " << pid;
  }

  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  for (int p = 0; p < kProcesses; ++p) {
    const std::string own = "user" + std::to_string(p);
    EXPECT_EQ(Query(*manager.GetLocalConfigTable(), {own, "srv"}),
              own + " write " + std::to_string(kWrites - 1));
  }
  const std::string shared = Query(*manager.GetLocalConfigTable(), {"shared", "srv"});
  EXPECT_NE(shared.find(" write " + std::to_string(kWrites - 1)), std::string::npos) << shared;
  // Every write to the shared key changed its text, so each is a revision;
  // the newest number counts them all and the newest ones are kept.
  const std::vector<ConfigRevision> revisions = Revisions(*manager.GetHistory(), {"shared", "srv"});
  ASSERT_EQ(revisions.size(), static_cast<std::size_t>(ILocalConfigHistory::kDefaultKeep + 1));
  EXPECT_EQ(revisions.front().number, kProcesses * kWrites);
  EXPECT_EQ(revisions.back().number, kProcesses * kWrites - ILocalConfigHistory::kDefaultKeep);
  for (std::size_t i = 1; i < revisions.size(); ++i) {
    EXPECT_EQ(revisions[i].number, revisions[i - 1].number - 1) << "no number missing";
  }
  RawConnection raw(path);
  EXPECT_EQ(raw.Text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(raw.Text("SELECT count(*) FROM local_config"), std::to_string(kProcesses + 1));
}

}  // namespace
