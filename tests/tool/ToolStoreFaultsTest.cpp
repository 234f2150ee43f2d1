// The tool on a database that fails it: a row that cannot be read, writes
// that are refused, names that are not files, output aimed at the database
// itself, and a database that its user may only read. Whatever the command,
// nothing is reported as done that was not done, and nothing is changed that
// nobody asked to change.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class ToolStoreFaults : public ToolFixture {
 protected:
  // One case per command, each as a user would give it.
  std::vector<std::vector<std::string>> EveryCommand() {
    const std::string defaults = scratch.Write("defaults.json", "{\"TvWall\": {\"StayTime\": 77}}");
    const std::string document =
        scratch.Write("document.json", "{\"RealMonitorInfo\": {\"PreviewWndSplitNum\": 16}}");
    return {
        {"show"},
        {"get", "Video.PreviewWndSplitNum"},
        {"list"},
        {"export"},
        {"export", scratch.File("export.json")},
        {"set", "Video.PreviewWndSplitNum=9"},
        {"reset"},
        {"import-default", defaults, "--version", "3"},
        {"import-default", defaults, "--version", "3", "--check"},
        {"load", document},
        {"dump"},
    };
  }

  // A database whose row for the fixture's user cannot be read: its document
  // spans a chain of overflow pages, one of which is overwritten.
  void DamageTheUsersRow() {
    ASSERT_EQ(Tool({"show"}).status, 0);
    ASSERT_EQ(ExecSql(Database(),
                      "UPDATE local_config SET document = rtrim(rtrim(document, char(10)), '}')"
                      " || ', \"Padding\" : \"' || replace(hex(zeroblob(100000)), '0', 'p')"
                      " || '\" }'"),
              "");
    ASSERT_FALSE(fs::exists(Database() + "-wal")) << "everything is in the database file";
    std::fstream file(Database(), std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff pages = static_cast<std::streamoff>(fs::file_size(Database()) / 4096);
    ASSERT_GT(pages, 40) << "the document spans many pages";
    file.seekp((pages / 2) * 4096);
    const std::string garbage(4096, '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
  }

  void RefuseEveryWrite() {
    ASSERT_EQ(ExecSql(Database(),
                      "CREATE TABLE IF NOT EXISTS local_config (key_first TEXT NOT NULL,"
                      " key_second TEXT NOT NULL, document TEXT NOT NULL,"
                      " PRIMARY KEY (key_first, key_second));"
                      "CREATE TRIGGER refuse_insert BEFORE INSERT ON local_config"
                      " BEGIN SELECT RAISE(ABORT, 'refused by the site'); END;"
                      "CREATE TRIGGER refuse_update BEFORE UPDATE ON local_config"
                      " BEGIN SELECT RAISE(ABORT, 'refused by the site'); END;"),
              "");
  }
};

TEST_F(ToolStoreFaults, ARowThatCannotBeReadFailsEveryCommandAndNothingIsWritten) {
  DamageTheUsersRow();
  const std::string damaged = ReadFile(Database());
  for (const auto& command : EveryCommand()) {
    const ToolResult result = Tool(command);
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : std::string()));
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_NE(result.err.find("'" + Database() + "'"), std::string::npos) << Describe(result);
    EXPECT_NE(result.err.find("malformed"), std::string::npos) << "SQLite's reason\n"
                                                                << Describe(result);
    EXPECT_EQ(result.out, "") << "nothing printed as if it were the user's settings";
    EXPECT_TRUE(ReadFile(Database()) == damaged) << "the database was written to";
  }
  EXPECT_FALSE(fs::exists(scratch.File("export.json")));
}

TEST_F(ToolStoreFaults, AWriteThatTheDatabaseRefusesFailsEveryCommandThatStores) {
  fs::create_directories(dataDir);
  RefuseEveryWrite();
  // Nothing is stored for the user, so every command but dump stores the
  // defaults first, as a login does.
  for (const auto& command : EveryCommand()) {
    if (command[0] == "dump") continue;
    const ToolResult result = Tool(command);
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : std::string()));
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_NE(result.err.find("'" + Database() + "'"), std::string::npos) << Describe(result);
    EXPECT_NE(result.err.find("refused by the site"), std::string::npos) << Describe(result);
    EXPECT_EQ(result.out.find("stored"), std::string::npos) << Describe(result);
    EXPECT_TRUE(StoredRows(Database()).empty());
  }
}

TEST_F(ToolStoreFaults, ARefusedReplacementByNewerDefaultsFailsAndKeepsTheStoredDocument) {
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  const std::string stored = StoredText();
  RefuseEveryWrite();
  const std::string defaults = scratch.Write("defaults.json", "{\"TvWall\": {\"StayTime\": 77}}");
  const ToolResult result = Tool({"import-default", defaults, "--version", "5", "--check"});
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_NE(result.err.find("refused by the site"), std::string::npos) << Describe(result);
  EXPECT_EQ(result.out, "") << Describe(result);
  EXPECT_EQ(StoredText(), stored);
}

TEST_F(ToolStoreFaults, DbNamesADatabaseFileAndNothingElse) {
  const std::string folder = scratch.File("cwd");
  fs::create_directories(folder);
  for (const std::string name : {":memory:", "file:settings.db", "file:", "file:x.db?mode=memory",
                                 "file:///tmp/x.db?vfs=unix-none"}) {
    const ToolResult result = Tool({"--db", name, "set", "Video.PreviewWndSplitNum=10"},
                                   ToolLaunch{{}, "", folder, false, 0, ""});
    EXPECT_EQ(result.status, 1) << name << "\n" << Describe(result);
    EXPECT_NE(result.err.find("--db is neither a SQLite file path nor a well-formed postgresql:// "
                              "URI (not shown, as it may hold a password): SQLite's in-memory"),
              std::string::npos)
        << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Listing(folder).empty()) << name << ": no lock file, no database";
    EXPECT_FALSE(fs::exists(dataDir)) << name;
  }
  // A file of such a name is written as one.
  const ToolResult result =
      Tool({"--db", "./:memory:", "set", "Video.PreviewWndSplitNum=10"},
           ToolLaunch{{}, "", folder, false, 0, ""});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(Tool({"--db", folder + "/:memory:", "get", "Video.PreviewWndSplitNum"}).out, "10\n");
}

// A URI whose scheme libpq does not take, written in another letter case, is
// no file name either: it is refused without being shown, since its password
// would be shown with it, and nothing is created.
TEST_F(ToolStoreFaults, AUriInAnotherLetterCaseIsRefusedWithoutShowingItsPassword) {
  const std::string folder = scratch.File("cwd");
  fs::create_directories(folder);
  for (const std::string uri :
       {"POSTGRESQL://op:S3cret-pw@/db?host=/nowhere", "Postgres://op:S3cret-pw@host/db",
        "postgreSQL://op:S3cret-pw@host:5432/db"}) {
    const ToolResult result = Tool({"--db", uri, "set", "Video.PreviewWndSplitNum=10"},
                                   ToolLaunch{{}, "", folder, false, 0, ""});
    EXPECT_EQ(result.status, 1) << uri << "\n" << Describe(result);
    EXPECT_NE(result.err.find("lower case"), std::string::npos) << Describe(result);
    EXPECT_EQ(result.err.find("S3cret-pw"), std::string::npos) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Listing(folder).empty()) << uri << ": no lock file, no database";
  }
}

// libpq's keyword=value form of a connection string names no file: taken for
// one, it became a SQLite file named after it, its password in the name, and
// the run said it had stored the change. It is refused without being shown.
TEST_F(ToolStoreFaults, AKeywordValueConnectionStringIsRefusedWithoutShowingIt) {
  const std::string folder = scratch.File("cwd");
  fs::create_directories(folder);
  for (const std::string text :
       {"host=dbhost dbname=site user=op password=S3cret-pw", "dbname=site password=S3cret-pw",
        "  user = op password=S3cret-pw", "password=S3cret-pw"}) {
    const ToolResult result = Tool({"--db", text, "set", "Video.PreviewWndSplitNum=10"},
                                   ToolLaunch{{}, "", folder, false, 0, ""});
    EXPECT_EQ(result.status, 1) << text << "\n" << Describe(result);
    EXPECT_NE(result.err.find("is neither a SQLite file path nor a well-formed postgresql:// URI"),
              std::string::npos)
        << Describe(result);
    EXPECT_EQ(result.err.find("S3cret-pw"), std::string::npos) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Listing(folder).empty()) << text << ": no lock file, no database";
  }
  // A file whose name only looks so is written when its path says it is one.
  const ToolResult result = Tool({"--db", "./user=op", "set", "Video.PreviewWndSplitNum=10"},
                                 ToolLaunch{{}, "", folder, false, 0, ""});
  EXPECT_EQ(result.status, 0) << Describe(result);
}

TEST_F(ToolStoreFaults, OutputIsNeverWrittenOntoTheDatabaseOrItsFiles) {
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  const std::string stored = StoredText();
  const std::string link = scratch.File("alias.json");
  fs::create_symlink(Database(), link);
  const std::string hard = scratch.File("hard.json");
  fs::create_hard_link(Database(), hard);
  const std::string folderLink = scratch.File("folder");
  fs::create_directory_symlink(dataDir, folderLink);
  const std::string targets[] = {
      Database(),
      Database() + "-wal",
      Database() + "-shm",
      Database() + "-journal",
      Database() + ".lock",
      link,
      hard,
      dataDir + "/../data/localconfig.db",
      folderLink + "/localconfig.db-wal",
  };
  for (const char* command : {"dump", "export"}) {
    for (const std::string& target : targets) {
      const bool existed = fs::exists(target);
      const ToolResult result = Tool({command, target});
      EXPECT_EQ(result.status, 1) << command << " " << target << "\n" << Describe(result);
      EXPECT_NE(result.err.find("the database '" + Database() + "'; nothing was written"),
                std::string::npos)
          << Describe(result);
      EXPECT_EQ(fs::exists(target), existed) << target;
    }
    // The database named through a link: its real file is protected as well.
    const ToolResult result = Tool({"--db", link, command, Database()});
    EXPECT_EQ(result.status, 1) << Describe(result);
  }
  EXPECT_EQ(IntegrityCheck(Database()), "ok");
  EXPECT_EQ(StoredText(), stored);
  const ToolResult elsewhere = Tool({"dump", scratch.File("backup.json")});
  ASSERT_EQ(elsewhere.status, 0) << Describe(elsewhere);
  EXPECT_EQ(ReadFile(scratch.File("backup.json")), stored);
}

TEST_F(ToolStoreFaults, DumpReadsADatabaseItsUserMayOnlyReadAndCreatesNothing) {
  const std::string folder = scratch.File("shared");
  const std::string database = folder + "/settings.db";
  fs::create_directories(folder);
  ASSERT_EQ(Tool({"--db", database, "set", "Video.PreviewWndSplitNum=9"}).status, 0);
  // The tool makes a database its owner's alone; this one its owner shares
  // for reading, before any reader makes its -shm file (which SQLite gives
  // the database's mode).
  ::chmod(database.c_str(), 0644);
  const std::string stored = AsWorkstation(StoredRows(database).at(0).document, workstation);
  const std::string nowhere = scratch.File("nowhere");
  const std::vector<std::string> dump = {"--data-dir", nowhere, "--db",          database,
                                         "--user",     user,    "--server",      server,
                                         "--workstation", workstation, "dump"};
  const ToolLaunch reader{{{"HOME", nowhere}}, "", "", true, 0, ""};
  // A clone inside a folder closed to others (a mkdtemp folder, a home of
  // mode 0700) keeps the built tool out of the unprivileged user's reach.
  const ToolResult reach = RunTool({"--version"}, io, reader);
  if (reach.status == 127) {
    GTEST_SKIP() << "the unprivileged user cannot run " << LC_TOOL_PATH
                 << ": a folder above it is closed to others";
  }
  // The superuser's files are the reader's to read only; for another user
  // running the tests, modes make them so.
  ::chmod(scratch.Path().c_str(), 0755);
  const bool superuser = ::geteuid() == 0;
  for (const mode_t folderMode : {0555, 0777}) {
    ::chmod(folder.c_str(), superuser && folderMode == 0555 ? 0755 : folderMode);
    ::chmod(database.c_str(), 0444);
    const std::set<std::string> before = Listing(folder);
    const ToolResult result = RunTool(dump, io, reader);
    EXPECT_EQ(result.status, 0) << std::oct << folderMode << "\n" << Describe(result);
    EXPECT_TRUE(result.out == stored) << "byte for byte";
    EXPECT_EQ(Listing(folder), before) << "no -wal, -shm or lock file is left";
    EXPECT_FALSE(fs::exists(nowhere)) << "no data directory is made";

    std::vector<std::string> otherUser = dump;
    otherUser[5] = "nobody-stored";
    const ToolResult none = RunTool(otherUser, io, reader);
    EXPECT_EQ(none.status, 1) << Describe(none);
    EXPECT_NE(none.err.find("nothing is stored for user 'nobody-stored'"), std::string::npos)
        << Describe(none);
    EXPECT_EQ(Listing(folder), before);
  }
  ::chmod(folder.c_str(), 0755);
  std::vector<std::string> missing = dump;
  missing[3] = folder + "/missing.db";
  const ToolResult result = RunTool(missing, io);
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_NE(result.err.find("database file '" + missing[3] + "' does not exist"),
            std::string::npos)
      << Describe(result);
  EXPECT_FALSE(fs::exists(missing[3]));
  EXPECT_FALSE(fs::exists(nowhere));
}

// An empty journal is left behind by a run that ended after it emptied it,
// or by a copy of the folder: it holds nothing to roll back, so the read
// goes without the locks and shared memory that a journal in use needs.
TEST_F(ToolStoreFaults, DumpBesideAStaleEmptyJournalChangesNoFileOfTheDatabase) {
  const std::string folder = scratch.File("copied");
  const std::string database = folder + "/settings.db";
  fs::create_directories(folder);
  ASSERT_EQ(Tool({"--db", database, "set", "Video.PreviewWndSplitNum=9"}).status, 0);
  { std::ofstream journal(database + "-journal"); }
  const std::set<std::string> before = Listing(folder);
  ASSERT_EQ(before.count("settings.db-wal"), 0u);
  const std::string bytes = ReadFile(database);
  std::string dumped;
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"dump"}, {"history"}, {"check"}}) {
    const ToolResult result = Tool({"--db", database, command[0]});
    EXPECT_EQ(result.status, 0) << command[0] << "\n" << Describe(result);
    if (command[0] == "dump") dumped = result.out;
    EXPECT_EQ(Listing(folder), before) << command[0] << " left no -wal or -shm file";
    EXPECT_TRUE(ReadFile(database) == bytes) << command[0] << " changed the database file";
  }
  // The document as this workstation reads it (its own folders in place).
  EXPECT_NE(dumped.find("\"PreviewWndSplitNum\" : 9"), std::string::npos) << dumped;
  EXPECT_EQ(dumped.find("WorkstationValues"), std::string::npos) << dumped;
}

TEST_F(ToolStoreFaults, AWritePastTheFileSizeLimitFailsTheRunWithItsReason) {
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  const std::string stored = StoredText();
  ASSERT_GT(stored.size(), 2048u);
  ToolLaunch limited;
  limited.fileSizeLimit = 2048;
  const std::vector<std::vector<std::string>> commands = {
      {"set", "Video.PreviewWndSplitNum=16"},
      {"reset"},
      {"dump", scratch.File("backup.json")},
      {"export", scratch.File("export.json")},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const ToolResult result = Tool(command, limited);
    EXPECT_EQ(result.signal, 0) << "the limit ended the run in the middle of a step";
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.err.rfind("localconfig: ", 0), 0u) << Describe(result);
    EXPECT_EQ(StoredText(), stored);
    EXPECT_EQ(IntegrityCheck(Database()), "ok");
  }
}

}  // namespace
