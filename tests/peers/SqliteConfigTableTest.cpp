/*
 * Exercises SqliteDBManager and the settings table and history it hands out against real SQLite
 * files, covering what belongs to the file itself: journal mode, damage, file modes, names,
 * read-only opens and older layouts. The tests make a ScratchDirectory, open a file in it, and
 * then either store through the manager or shape the file from outside with SqliteRaw, raw bytes
 * or chmod. Blocks in braces end a manager's life before the file is changed or opened again.
 * File-mode checks run in forked children that drop their privileges and report through a pipe.
 * The helpers Query, Revisions and Revision expect answer 0 themselves, so tests that want a
 * failure call the interface directly.
 */
#include <SqliteDBManager.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "ScratchDirectory.h"
#include "SqliteRaw.h"

namespace {

using LocalDBLogical::ConfigRevision;
using LocalDBLogical::ILocalConfigHistory;
using LocalDBLogical::ILocalConfigTable;
using LocalDBLogical::LocalConfigKey;
using LocalDBLogical::SqliteDBManager;

// The names in a directory.
std::set<std::string> Listing(const std::filesystem::path& directory) {
  // The names are those directly in the directory, without a descent into subdirectories. A set
  // has no memory of the iteration order, so two listings compare equal exactly when the same
  // names exist.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The status stays -1 when the pipe or the fork fails or the child is ended by a signal. No exit
// status can be negative, so -1 cannot be taken for an answer of the child's work.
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
    // The group goes first: once setuid has given up the superuser, the process may no longer
    // change its group. Status 101, like 102 below, keeps a failure of the harness apart from the
    // small answers that the callers' work returns.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(101);
    std::string text;
    const int answer = work(text);
    // The child leaves through _exit, so that it neither runs the exit handlers copied from the
    // test process nor flushes its copies of the stdio buffers a second time.
    if (::write(channel[1], text.data(), text.size()) < 0) ::_exit(102);
    ::_exit(answer);
  }
  ::close(channel[1]);
  // The parent has to close its own write end first: read reports the end only when no write end
  // is open, and the loop would otherwise wait forever. Reading also comes before waitpid, because
  // a child whose text is larger than the pipe holds blocks in write until somebody reads.
  char buffer[256];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    report.text.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) report.status = WEXITSTATUS(status);
  return report;
}

// The text starts as "stale" so that a query which answers 0 without writing its result shows up
// in the caller's comparison. A failed query is recorded here but does not stop the test.
std::string Query(ILocalConfigTable& table, const LocalConfigKey& key) {
  std::string text = "stale";
  EXPECT_EQ(table.QueryConfig(key, text), 0);
  return text;
}

// What the two database peers have in common is the database contract
// (DatabaseContractTest.cpp); these are the file's own.
TEST(SqliteConfigTable, TheFileIsInWriteAheadModeSoThatReadersDoNotWaitForWriters) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  SqliteDBManager manager;
  EXPECT_EQ(manager.GetLocalConfigTable(), nullptr) << "no table before Open";
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"alice", "srv"}, "{ \"v\" : 1 }"), 0);
  // This is a second connection, opened while the manager still holds the file. Write-ahead mode
  // is recorded in the database file, so another connection reports it as well.
  SqliteRaw raw(path);
  EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
  // The odd spacing in the document is deliberate: the text must come back byte for byte, not
  // parsed and written out again.
  EXPECT_EQ(raw.Text("SELECT document FROM local_config"), "{ \"v\" : 1 }");
}

// The store takes an empty text with answer 0 for a user without settings
// and stores the defaults over the row; a row that cannot be read must never
// look like that.
TEST(SqliteConfigTable, ADamagedPageIsAFailedQueryNotAnEmptyRow) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    // The manager must be gone before the file is read as bytes. In write-ahead mode a committed
    // row may stay in the -wal file until the last connection closes, and the damage below touches
    // the main file only.
    SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(path)) << manager.LastError();
    ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "stored"), 0);
  }
  std::string bytes = ReadFile(path);
  const std::size_t page = 4096;  // page 1, the schema, stays readable
  ASSERT_GT(bytes.size(), page);
  // Everything from offset 4096 on, that is page 2 and later, is overwritten, and the table's rows
  // are there. The schema on page 1 still reads, so Open is expected to succeed and the damage to
  // surface only at the query.
  std::fill(bytes.begin() + page, bytes.end(), '\xA5');
  dir.Write("settings.db", bytes);
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  std::string text = "stale";
  EXPECT_NE(manager.GetLocalConfigTable()->QueryConfig({"u", "s"}, text), 0);
  // A failed query must also empty the caller's text, so the earlier "stale" may not survive. Only
  // the nonzero answer then tells this case from a user without settings.
  EXPECT_EQ(text, "");
  // The word comes from SQLite's own message for a corrupt database; the manager has to pass it on
  // together with the path.
  EXPECT_NE(manager.LastError().find("malformed"), std::string::npos) << manager.LastError();
  EXPECT_NE(manager.LastError().find(path), std::string::npos) << manager.LastError();
}

TEST(SqliteConfigTable, AReadOnlyFileIsRefused) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    // The file is first created in full by a normal open, so that its mode is the only thing left
    // to refuse. The folder is then opened to everybody, which rules out the folder as the reason.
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
  // The child's exit status is its verdict: 0 for a refused open, 1 for an open that succeeded, 3
  // when the privileges could not be dropped and 4 when the message could not be sent. The message
  // itself travels through the pipe.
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
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "opened a read-only file for writing";
  EXPECT_NE(error.find("not writable"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(SqliteConfigTable, SpecialNamesAreFilesLikeAnyOther) {
  ScratchDirectory dir;
  const std::filesystem::path before = std::filesystem::current_path();
  // The names below are relative and must reach Open exactly as written; a path put in front would
  // take away their special meaning. So the working directory moves instead.
  std::filesystem::current_path(dir.Path());
  // SQLite itself would take ":memory:" for a private database in memory, and names starting with
  // "file:" can be read as URIs, where "mode=memory" again means no file. Each one must end up as
  // a plain file of that very name.
  for (const std::string name : {":memory:", "file:settings.db", "file:x.db?mode=memory"}) {
    {
      SqliteDBManager manager;
      ASSERT_TRUE(manager.Open(name)) << name << ": " << manager.LastError();
      ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "kept " + name), 0);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File(name))) << name;
    // A second manager proves that the row is in the file: a database in memory would have
    // vanished with the first one.
    SqliteDBManager reopened;
    ASSERT_TRUE(reopened.Open(name)) << reopened.LastError();
    EXPECT_EQ(Query(*reopened.GetLocalConfigTable(), {"u", "s"}), "kept " + name);
  }
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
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
    // The trigger makes SQLite refuse an otherwise valid update with a text of the test's
    // choosing. That text must then turn up in LastError, which shows that the reason is SQLite's
    // and not a general phrase.
    SqliteRaw other(path);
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
  // The key is already stored and the trigger is still in place, so this write fails too and the
  // count goes from 1 to 2.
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
  // A valid database without the settings table; it must be refused for its content, not for its
  // format.
  const std::string other = dir.Write("other.db", "");
  {
    SqliteRaw raw(other);
    ASSERT_EQ(raw.Exec("CREATE TABLE unrelated (a)"), SQLITE_OK);
  }
  // These 4096 bytes lack the header of an SQLite file. They are compared again at the end, to
  // show that the refused opens left them alone.
  const std::string text = dir.Write("notes.txt", std::string(4096, 'n'));
  // The listing is taken once all files exist and their connections are closed. A -wal, -shm or
  // newly created database file that a reader leaves behind would be an extra name in the later
  // comparisons.
  const std::set<std::string> files = Listing(dir.Path());
  // A folder the reader may write as well as one it may not: in neither
  // does a read leave a file behind.
  for (const mode_t folderMode : {0755, 0777}) {
    ::chmod(dir.Path().c_str(), folderMode);
    ::chmod(path.c_str(), 0444);
    // Answer 1 means that the open failed, 2 that the query failed and 3 that an update went
    // through. On success the text has two parts, the document and the update's error, as in
    // "stored|...", which the checks below take apart at the bar.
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

    // Each refusal must name its own reason and the path. The missing file is the case where an
    // ordinary SQLite open could create one, which the listing would show.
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
        // Both halves count: the open must answer false, and no table may be handed out after it.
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
  // The reader stays open across this write. The next query must return "second", so a reader may
  // not hold on to the state it saw at its first query.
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
  // Unlike in the test before, no writer is open when this reader opens the file. A writer then
  // comes and goes while the reader stays open.
  SqliteDBManager reader;
  ASSERT_TRUE(reader.OpenReadOnly(path)) << reader.LastError();
  EXPECT_EQ(Query(*reader.GetLocalConfigTable(), {"u", "s"}), "first");
  {
    SqliteDBManager writer;
    ASSERT_TRUE(writer.Open(path)) << writer.LastError();
    // 20000 bytes do not fit into one page of 4096, so the document spreads over several pages. A
    // reader that missed the change could put together pages from before and after it.
    ASSERT_EQ(writer.GetLocalConfigTable()->UpdateConfig({"u", "s"}, std::string(20000, 'x')), 0);
  }
  std::string text = "stale";
  // The reader must fail and empty the text rather than return the old document or a mixture. It
  // is not expected to recover; a fresh open below reads the new text.
  EXPECT_NE(reader.GetLocalConfigTable()->QueryConfig({"u", "s"}, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_NE(reader.LastError().find("was written to while it was read"), std::string::npos)
      << reader.LastError();
  SqliteDBManager again;
  ASSERT_TRUE(again.OpenReadOnly(path)) << again.LastError();
  EXPECT_EQ(Query(*again.GetLocalConfigTable(), {"u", "s"}), std::string(20000, 'x'));
}

// The tests rely on the order newest first: with two revisions, index 0 has number 2 and index 1
// has number 1.
std::vector<ConfigRevision> Revisions(ILocalConfigHistory& history, const LocalConfigKey& key) {
  std::vector<ConfigRevision> revisions;
  EXPECT_EQ(history.ListRevisions(key, revisions), 0) << history.LastError();
  return revisions;
}

// The text starts empty, so a failed query gives "" after its failure has been recorded with the
// revision's number.
std::string Revision(ILocalConfigHistory& history, const LocalConfigKey& key, std::int64_t n) {
  std::string text;
  EXPECT_EQ(history.QueryRevision(key, n, text), 0) << "revision " << n;
  return text;
}

// A file that a build before the history made: one table, one document.
std::string FileOfTheLayoutBeforeTheHistory(const ScratchDirectory& dir) {
  // SQLite takes an empty file for a new database. Nothing here sets user_version, so it stays 0,
  // which is how the tests recognise a file that was not upgraded.
  const std::string path = dir.Write("settings.db", "");
  SqliteRaw raw(path);
  EXPECT_EQ(raw.Exec("CREATE TABLE local_config (key_first TEXT NOT NULL, key_second TEXT NOT "
                     "NULL, document TEXT NOT NULL, PRIMARY KEY (key_first, key_second));"
                     "INSERT INTO local_config VALUES ('alice', 'srv', 'stored long ago')"),
            SQLITE_OK);
  return path;
}

TEST(SqliteConfigTable, AFileOfTheLayoutBeforeTheHistoryGetsItsTablesAndKeepsItsDocuments) {
  ScratchDirectory dir;
  const std::string path = FileOfTheLayoutBeforeTheHistory(dir);
  {
    // Read only, the file is left as it was and its document is its history.
    SqliteDBManager reader;
    ASSERT_TRUE(reader.OpenReadOnly(path)) << reader.LastError();
    const std::vector<ConfigRevision> revisions = Revisions(*reader.GetHistory(), {"alice", "srv"});
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_EQ(revisions[0].number, 1);
    EXPECT_EQ(Revision(*reader.GetHistory(), {"alice", "srv"}, 1), "stored long ago");
    // The reader is still open here, so the 0 shows that serving revision 1 came without any
    // upgrade of the file.
    EXPECT_EQ(SqliteRaw(path).Text("PRAGMA user_version"), "0");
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

  // The old document keeps number 1 and its empty time, while this write becomes number 2 and
  // carries a time.
  ASSERT_EQ(manager.GetLocalConfigTable()->UpdateConfig({"alice", "srv"}, "new"), 0);
  revisions = Revisions(history, {"alice", "srv"});
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].number, 2);
  EXPECT_NE(revisions[0].storedAt, "");
  EXPECT_EQ(revisions[1].number, 1);
  EXPECT_EQ(revisions[1].storedAt, "");
  EXPECT_EQ(Revision(history, {"alice", "srv"}, 1), "stored long ago");
  SqliteRaw raw(path);
  // The open for writing brought the version from 0 to 2 and put in the default history_keep of
  // 100.
  EXPECT_EQ(raw.Text("PRAGMA user_version"), "2");
  EXPECT_EQ(raw.Text("SELECT value FROM local_config_setting WHERE name = 'history_keep'"), "100");
}

// A file of the layout before the revisions' authors (layout 2, as a build
// of then left it): two revisions of one key.
std::string FileOfTheLayoutBeforeTheAuthors(const ScratchDirectory& dir) {
  const std::string path = dir.Write("settings.db", "");
  SqliteRaw raw(path);
  EXPECT_EQ(raw.Exec("PRAGMA journal_mode=WAL;"
                     "CREATE TABLE local_config (key_first TEXT NOT NULL, key_second TEXT NOT "
                     "NULL, document TEXT NOT NULL, PRIMARY KEY (key_first, key_second));"
                     "CREATE TABLE local_config_revision (key_first TEXT NOT NULL,"
                     " key_second TEXT NOT NULL, revision INTEGER NOT NULL, stored_at TEXT,"
                     " document TEXT NOT NULL, PRIMARY KEY (key_first, key_second, revision));"
                     "CREATE TABLE local_config_setting (name TEXT PRIMARY KEY,"
                     " value INTEGER NOT NULL);"
                     "INSERT INTO local_config_setting VALUES ('history_keep', 100);"
                     "CREATE TABLE local_config_field_scope (name TEXT PRIMARY KEY,"
                     " scope TEXT NOT NULL CHECK (scope IN ('workstation', 'roaming')));"
                     "INSERT INTO local_config VALUES ('alice', 'srv', 'second');"
                     "INSERT INTO local_config_revision VALUES"
                     " ('alice', 'srv', 1, '2024-05-01T09:00:00Z', 'first'),"
                     " ('alice', 'srv', 2, '2024-05-01T09:30:00Z', 'second');"
                     "PRAGMA user_version = 2;"),
            SQLITE_OK);
  return path;
}

// Read only, such a file is left as it is, every author unknown; opened to
// write, its revisions get the author's columns, the old ones of unknown
// author, and the next write records its own.
TEST(SqliteConfigTable, AFileOfTheLayoutBeforeTheAuthorsKeepsItsRevisionsAndRecordsNewOnes) {
  ScratchDirectory dir;
  const std::string path = FileOfTheLayoutBeforeTheAuthors(dir);
  // The query joins the table's column names into one string, with a space between them. The
  // upgrade can then be checked as the string from before plus " stored_by stored_on stored_with",
  // which also shows that the old columns are unchanged.
  const std::string columns =
      "SELECT group_concat(name, ' ') FROM pragma_table_info('local_config_revision')";
  const std::string before = SqliteRaw(path).Text(columns.c_str());
  {
    SqliteDBManager reader;
    ASSERT_TRUE(reader.OpenReadOnly(path)) << reader.LastError();
    const std::vector<ConfigRevision> revisions = Revisions(*reader.GetHistory(), {"alice", "srv"});
    ASSERT_EQ(revisions.size(), 2u);
    for (const ConfigRevision& revision : revisions) EXPECT_FALSE(revision.author.Known());
    EXPECT_EQ(SqliteRaw(path).Text(columns.c_str()), before) << "left as it was";
  }
  SqliteDBManager manager;
  // Both are set before the update below, whose revision has to carry them.
  manager.SetWorkstation("ws-3");
  manager.SetProgram("upgrade host");
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  EXPECT_EQ(SqliteRaw(path).Text(columns.c_str()), before + " stored_by stored_on stored_with");
  ASSERT_EQ(manager.GetLocalConfigTable()->UpdateConfig({"alice", "srv"}, "third"), 0)
      << manager.LastError();
  const std::vector<ConfigRevision> revisions = Revisions(*manager.GetHistory(), {"alice", "srv"});
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[0].author.user, LocalDBLogical::RevisionAuthor::ProcessUser());
  EXPECT_EQ(revisions[0].author.workstation, "ws-3");
  EXPECT_EQ(revisions[0].author.program, "upgrade host");
  EXPECT_EQ(revisions[0].author.role, "") << "SQLite has no roles";
  // The list is newest first: index 0 is "third", written just now, index 1 is revision 2 with
  // "second", and index 2 is revision 1 with "first". The upgrade must not credit the two old ones
  // to the present user.
  for (std::size_t i : {1u, 2u}) {
    EXPECT_FALSE(revisions[i].author.Known()) << revisions[i].number;
    EXPECT_EQ(Revision(*manager.GetHistory(), {"alice", "srv"}, revisions[i].number),
              i == 1 ? "second" : "first");
  }
  EXPECT_EQ(SqliteRaw(path).Text("PRAGMA user_version"), "2") << "older builds still use it";
}

TEST(SqliteConfigTable, ADocumentWrittenPastThePeerIsKeptByTheNextWrite) {
  // Another program, or a broken disk, may leave a text that no revision
  // holds; the write that replaces it (a login that found it unreadable and
  // stores the defaults) must not lose it.
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  ILocalConfigTable& table = *manager.GetLocalConfigTable();
  ILocalConfigHistory& history = *manager.GetHistory();
  // No row exists for this key yet, so the update also has to create it; the document becomes
  // revision 1.
  ASSERT_EQ(table.UpdateConfig({"alice", "srv"}, "first"), 0);
  // This changes the document alone and adds no revision, so the table and its history now
  // disagree. The statement needs no WHERE because there is just one row.
  ASSERT_EQ(SqliteRaw(path).Exec("UPDATE local_config SET document = '{ not json'"), SQLITE_OK);
  // The listing already counts the foreign text as revision 2 and marks it current, before any
  // write through the manager has recorded it.
  std::vector<ConfigRevision> revisions = Revisions(history, {"alice", "srv"});
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].number, 2);
  EXPECT_TRUE(revisions[0].current);
  EXPECT_EQ(Revision(history, {"alice", "srv"}, 2), "{ not json");

  // This write has two texts to record: the foreign one keeps number 2, without a time, and
  // "defaults" becomes number 3.
  ASSERT_EQ(table.UpdateConfig({"alice", "srv"}, "defaults"), 0);
  revisions = Revisions(history, {"alice", "srv"});
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[0].number, 3);
  EXPECT_EQ(Revision(history, {"alice", "srv"}, 2), "{ not json");
  EXPECT_EQ(revisions[1].storedAt, "") << "its time is not known";
  EXPECT_EQ(Revision(history, {"alice", "srv"}, 1), "first");
}

TEST(SqliteConfigTable, AFileOfThisLayoutWithPartOfItsHistoryMissingOpensAsAnOlderOneDoes) {
  // A file of this build's version has its history's statements prepared
  // only when a command needs them; one whose history lost a table or a
  // column since is mended, or refused, at its open as a file of an earlier
  // layout is.
  const struct {
    const char* what;
    const char* change;
    const char* refusal;  // null: opened and mended
  } cases[] = {
      {"no setting table", "DROP TABLE local_config_setting", "another layout"},
      {"revisions without their authors", "ALTER TABLE local_config_revision DROP COLUMN stored_on",
       nullptr},
      {"a revision table of another layout",
       "DROP TABLE local_config_revision; CREATE TABLE local_config_revision (x)", "another layout"},
  };
  for (const auto& c : cases) {
    ScratchDirectory dir;
    const std::string path = dir.File("settings.db");
    {
      SqliteDBManager manager;
      ASSERT_TRUE(manager.Open(path)) << manager.LastError();
      ASSERT_EQ(manager.GetLocalConfigTable()->UpdateConfig({"alice", "srv"}, "first"), 0);
    }
    ASSERT_EQ(SqliteRaw(path).Exec(c.change), SQLITE_OK) << c.what;
    // The version must still read 2 after the change. Otherwise Open could notice the difference
    // from the number alone, and the case would test the upgrade of an older file instead.
    ASSERT_EQ(SqliteRaw(path).Text("PRAGMA user_version"), "2") << c.what;
    SqliteDBManager manager;
    manager.SetWorkstation("ws-9");
    if (c.refusal != nullptr) {
      EXPECT_FALSE(manager.Open(path)) << c.what;
      EXPECT_NE(manager.LastError().find(c.refusal), std::string::npos)
          << c.what << ": " << manager.LastError();
      continue;
    }
    ASSERT_TRUE(manager.Open(path)) << c.what << ": " << manager.LastError();
    ILocalConfigHistory& history = *manager.GetHistory();
    // Setting the value and reading it back uses the setting table, and the update after it uses
    // the mended revision table, so both are shown to work after the open.
    ASSERT_EQ(history.SetHistoryKeep(5), 0) << c.what << ": " << history.LastError();
    std::int64_t keep = 0;
    ASSERT_EQ(history.QueryHistoryKeep(keep), 0) << c.what;
    EXPECT_EQ(keep, 5) << c.what;
    ASSERT_EQ(manager.GetLocalConfigTable()->UpdateConfig({"alice", "srv"}, "second"), 0)
        << c.what << ": " << manager.LastError();
    const std::vector<ConfigRevision> revisions = Revisions(history, {"alice", "srv"});
    ASSERT_EQ(revisions.size(), 2u) << c.what;
    // The second revision is written after the mend, so its workstation proves that the author is
    // recorded again.
    EXPECT_EQ(revisions[0].author.workstation, "ws-9") << c.what;
    EXPECT_EQ(Revision(history, {"alice", "srv"}, 1), "first") << c.what;
  }
}

TEST(SqliteConfigTable, FilesOfANewerOrForeignLayoutAreRefusedAndLeftAlone) {
  ScratchDirectory dir;
  const std::string newer = dir.File("newer.db");
  {
    SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(newer)) << manager.LastError();
  }
  // Only the number is raised, one above the 2 that this build writes. The tables are still its
  // own, so the refusal can come from nothing but the version.
  ASSERT_EQ(SqliteRaw(newer).Exec("PRAGMA user_version = 3"), SQLITE_OK);
  const std::string foreign = dir.File("foreign.db");
  // The documents' table has the expected columns and the version is 0, as in a file from before
  // the history. What makes this file foreign is the revision table with its single column x.
  SqliteRaw(dir.Write("foreign.db", ""))
      .Exec(
          "CREATE TABLE local_config (key_first TEXT, key_second TEXT, document TEXT,"
          " PRIMARY KEY (key_first, key_second));"
          "CREATE TABLE local_config_revision (x)");
  const struct {
    const char* what;
    std::string path;
    const char* expected;
  } cases[] = {
      {"a newer schema version", newer, "newer layout (schema version 3"},
      {"a revision table of another layout", foreign, "another layout"},
  };
  for (const auto& c : cases) {
    SqliteDBManager manager;
    EXPECT_FALSE(manager.Open(c.path)) << c.what;
    EXPECT_NE(manager.LastError().find(c.expected), std::string::npos)
        << c.what << ": " << manager.LastError();
  }
  // A refused open may not leave half an upgrade behind: the version is still 0 and the setting
  // table was not created.
  SqliteRaw raw(foreign);
  EXPECT_EQ(raw.Text("PRAGMA user_version"), "0") << "left as it was";
  EXPECT_EQ(raw.Text("SELECT count(*) FROM sqlite_master WHERE name = 'local_config_setting'"),
            "0");
}

TEST(SqliteConfigTable, AReadOnlyOpenServesTheHistoryAndChangesNothing) {
  ScratchDirectory dir;
  const std::string path = dir.File("settings.db");
  {
    SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(path)) << manager.LastError();
    ASSERT_EQ(manager.GetLocalConfigTable()->UpdateConfig({"u", "s"}, "one"), 0);
    ASSERT_EQ(manager.GetLocalConfigTable()->UpdateConfig({"u", "s"}, "two"), 0);
  }
  SqliteDBManager reader;
  ASSERT_TRUE(reader.OpenReadOnly(path)) << reader.LastError();
  ILocalConfigHistory& history = *reader.GetHistory();
  EXPECT_EQ(Revisions(history, {"u", "s"}).size(), 2u);
  EXPECT_EQ(Revision(history, {"u", "s"}, 1), "one");
  // The refusal has to come from the read-only open, as the message shows, and both revisions must
  // still be listed afterwards.
  EXPECT_NE(history.SetHistoryKeep(0), 0);
  EXPECT_NE(history.LastError().find("reading only"), std::string::npos) << history.LastError();
  EXPECT_EQ(Revisions(history, {"u", "s"}).size(), 2u);
}

}  // namespace
