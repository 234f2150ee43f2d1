#include <SqliteDBManager.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDirectory.h"

namespace {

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

// The names in a directory.
std::set<std::string> Listing(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct ChildReport {
  int status = -1;
  std::string text;
};

// Runs `work` in a child process that gives up the superuser's privileges
// first (file modes do not bind the superuser); what `work` returns comes
// back as the report's text, its answer as the exit status.
ChildReport AsUnprivilegedUser(const std::function<int(std::string&)>& work) {
  ChildReport report;
  int channel[2];
  if (::pipe(channel) != 0) return report;
  const pid_t pid = ::fork();
  if (pid < 0) return report;
  if (pid == 0) {
    ::close(channel[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(101);
    std::string text;
    const int answer = work(text);
    if (::write(channel[1], text.data(), text.size()) < 0) ::_exit(102);
    ::_exit(answer);
  }
  ::close(channel[1]);
  char buffer[256];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    report.text.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) report.status = WEXITSTATUS(status);
  return report;
}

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

// The store takes an empty text with answer 0 for a user without settings
// and stores the defaults over the row; a row that cannot be read must never
// look like that.
TEST(SqliteConfigTable, ADamagedPageIsAFailedQueryNotAnEmptyRow) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(path)) << manager.LastError();
    ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "stored"), 0);
  }
  std::string bytes = ReadFile(path);
  const std::size_t page = 4096;  // page 1, the schema, stays readable
  ASSERT_GT(bytes.size(), page);
  std::fill(bytes.begin() + page, bytes.end(), '\xA5');
  dir.Write("settings.db", bytes);
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  std::string text = "stale";
  EXPECT_NE(manager.GetLocalConfigTable()->QueryConfig({"u", "s"}, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_NE(manager.LastError().find("malformed"), std::string::npos) << manager.LastError();
  EXPECT_NE(manager.LastError().find(path), std::string::npos) << manager.LastError();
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

TEST(SqliteConfigTable, SpecialNamesAreFilesLikeAnyOther) {
  ScratchDirectory dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  for (const std::string name : {":memory:", "file:settings.db", "file:x.db?mode=memory"}) {
    {
      SqliteDBManager manager;
      ASSERT_TRUE(manager.Open(name)) << name << ": " << manager.LastError();
      ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "kept " + name), 0);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File(name))) << name;
    SqliteDBManager reopened;
    ASSERT_TRUE(reopened.Open(name)) << reopened.LastError();
    EXPECT_EQ(Query(*reopened.GetLocalConfigTable(), {"u", "s"}), "kept " + name);
  }
  std::filesystem::current_path(before);
}

TEST(SqliteConfigTable, EveryFailedOperationIsCountedWithItsReason) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  ILocalConfigTable& table = *manager.GetLocalConfigTable();
  ASSERT_EQ(table.InsertConfig({"u", "s"}, "stored"), 0);
  EXPECT_EQ(manager.FailureCount(), 0u);
  {
    RawConnection other(path);
    ASSERT_EQ(other.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON local_config"
                         " BEGIN SELECT RAISE(ABORT, 'refused by the site'); END"),
              SQLITE_OK);
  }
  EXPECT_NE(table.UpdateConfig({"u", "s"}, "changed"), 0);
  EXPECT_EQ(manager.FailureCount(), 1u);
  EXPECT_NE(manager.LastError().find("refused by the site"), std::string::npos)
      << manager.LastError();
  EXPECT_NE(manager.LastError().find(path), std::string::npos) << manager.LastError();
  EXPECT_EQ(Query(table, {"u", "s"}), "stored");
  EXPECT_EQ(manager.FailureCount(), 1u) << "a query that ran is no failure";
  EXPECT_NE(table.InsertConfig({"u", "s"}, "changed"), 0);
  EXPECT_EQ(manager.FailureCount(), 2u);
}

TEST(SqliteConfigTable, AReadOnlyOpenReadsWhatIsStoredAndCreatesNothing) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(path)) << manager.LastError();
    ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "stored"), 0);
  }
  const std::string other = dir.Write("other.db", "");
  {
    RawConnection raw(other);
    ASSERT_EQ(raw.Exec("CREATE TABLE unrelated (a)"), SQLITE_OK);
  }
  const std::string text = dir.Write("notes.txt", std::string(4096, 'n'));
  const std::set<std::string> files = Listing(dir.Path());
  // A folder the reader may write as well as one it may not: in neither
  // does a read leave a file behind.
  for (const mode_t folderMode : {0755, 0777}) {
    ::chmod(dir.Path().c_str(), folderMode);
    ::chmod(path.c_str(), 0444);
    const ChildReport read = AsUnprivilegedUser([&](std::string& out) {
      SqliteDBManager manager;
      if (!manager.OpenReadOnly(path)) {
        out = manager.LastError();
        return 1;
      }
      ILocalConfigTable& table = *manager.GetLocalConfigTable();
      if (table.QueryConfig({"u", "s"}, out) != 0) {
        out = manager.LastError();
        return 2;
      }
      if (table.UpdateConfig({"u", "s"}, "changed") == 0) return 3;
      out += "|" + manager.LastError();
      return 0;
    });
    EXPECT_EQ(read.status, 0) << std::oct << folderMode << ": " << read.text;
    EXPECT_EQ(read.text.substr(0, read.text.find('|')), "stored");
    EXPECT_NE(read.text.find("opened for reading only"), std::string::npos) << read.text;
    EXPECT_EQ(Listing(dir.Path()), files) << std::oct << folderMode;

    const struct {
      std::string path;
      const char* expected;
    } refused[] = {
        {dir.File("missing.db"), "does not exist"},
        {other, "holds no settings table"},
        {text, "is not a database"},
    };
    for (const auto& c : refused) {
      const ChildReport open = AsUnprivilegedUser([&](std::string& out) {
        SqliteDBManager manager;
        const bool opened = manager.OpenReadOnly(c.path);
        out = manager.LastError();
        return opened || manager.GetLocalConfigTable() != nullptr ? 1 : 0;
      });
      EXPECT_EQ(open.status, 0) << c.path;
      EXPECT_NE(open.text.find(c.expected), std::string::npos) << open.text;
      EXPECT_NE(open.text.find(c.path), std::string::npos) << open.text;
      EXPECT_EQ(Listing(dir.Path()), files) << c.path;
    }
  }
  ::chmod(dir.Path().c_str(), 0700);
  EXPECT_EQ(ReadFile(text), std::string(4096, 'n'));
}

TEST(SqliteConfigTable, AReadOnlyOpenSeesWhatAnotherConnectionCommitted) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  SqliteDBManager writer;
  ASSERT_TRUE(writer.Open(path)) << writer.LastError();
  ASSERT_EQ(writer.GetLocalConfigTable()->InsertConfig({"u", "s"}, "first"), 0);

  // While the writer is open its last write may still be in the -wal file.
  SqliteDBManager reader;
  ASSERT_TRUE(reader.OpenReadOnly(path)) << reader.LastError();
  EXPECT_EQ(Query(*reader.GetLocalConfigTable(), {"u", "s"}), "first");
  ASSERT_EQ(writer.GetLocalConfigTable()->UpdateConfig({"u", "s"}, "second"), 0);
  EXPECT_EQ(Query(*reader.GetLocalConfigTable(), {"u", "s"}), "second");
}

TEST(SqliteConfigTable, AReadWithoutLocksThatMetAWriteIsRefused) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    SqliteDBManager writer;
    ASSERT_TRUE(writer.Open(path)) << writer.LastError();
    ASSERT_EQ(writer.GetLocalConfigTable()->InsertConfig({"u", "s"}, "first"), 0);
  }
  SqliteDBManager reader;
  ASSERT_TRUE(reader.OpenReadOnly(path)) << reader.LastError();
  EXPECT_EQ(Query(*reader.GetLocalConfigTable(), {"u", "s"}), "first");
  {
    SqliteDBManager writer;
    ASSERT_TRUE(writer.Open(path)) << writer.LastError();
    ASSERT_EQ(writer.GetLocalConfigTable()->UpdateConfig({"u", "s"}, std::string(20000, 'x')), 0);
  }
  std::string text = "stale";
  EXPECT_NE(reader.GetLocalConfigTable()->QueryConfig({"u", "s"}, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_NE(reader.LastError().find("was written to while it was read"), std::string::npos)
      << reader.LastError();
  SqliteDBManager again;
  ASSERT_TRUE(again.OpenReadOnly(path)) << again.LastError();
  EXPECT_EQ(Query(*again.GetLocalConfigTable(), {"u", "s"}), std::string(20000, 'x'));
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
  RawConnection raw(path);
  EXPECT_EQ(raw.Text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(raw.Text("SELECT count(*) FROM local_config"), std::to_string(kProcesses + 1));
}

}  // namespace
