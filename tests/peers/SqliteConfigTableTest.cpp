#include <SqliteDBManager.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ScratchDirectory.h"
#include "SqliteRaw.h"

namespace {

using LocalDBLogical::SqliteDBManager;

// What the two database peers have in common is the database contract
// (DatabaseContractTest.cpp); these are the file's own.
TEST(SqliteConfigTable, TheFileIsInWriteAheadModeSoThatReadersDoNotWaitForWriters) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  SqliteDBManager manager;
  EXPECT_EQ(manager.GetLocalConfigTable(), nullptr) << "no table before Open";
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"alice", "srv"}, "{ \"v\" : 1 }"), 0);
  SqliteRaw raw(path);
  EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.Text("SELECT document FROM local_config"), "{ \"v\" : 1 }");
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

}  // namespace
