// Several runs of the tool against one database at the same moment, as
// scripts on one machine may start them.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

using ToolConcurrency = ToolFixture;

TEST_F(ToolConcurrency, RunsSettingFieldsOfOneUserAtOnceAllSucceedAndKeepEveryChange) {
  // Every run changes a different field, yet all fields live in one stored document. A run that
  // saved a document loaded before another run's save would put that other field back to its old
  // value.
  const struct {
    const char* assignment;
    const char* field;
    const char* value;
  } changes[] = {
      {"Video.PreviewWndSplitNum=16", "Video.PreviewWndSplitNum", "16"},
      {"Video.PlaybackWndSplitNum=4", "Video.PlaybackWndSplitNum", "4"},
      {"General.CPUOccupy=77", "General.CPUOccupy", "77"},
      {"General.CheckTime=120", "General.CheckTime", "120"},
      {"TvWall.StayTime=33", "TvWall.StayTime", "33"},
      {"Key.PCShortcutKey=2", "Key.PCShortcutKey", "2"},
      {"FileStorage.RecMaxSize=2048", "FileStorage.RecMaxSize", "2048"},
      {"Alarm.MapFlashDurationTime=45", "Alarm.MapFlashDurationTime", "45"},
  };
  // The database does not exist yet: the first logins race as well.
  std::vector<std::unique_ptr<ToolProcess>> runs;
  // Starts all the processes before the first Finish, so that they overlap. Finishing each one
  // inside this loop would run them one after the other and test nothing.
  for (const auto& change : changes) {
    runs.emplace_back(new ToolProcess(WithCommonOptions({"set", change.assignment}), io));
  }
  // Counts by index because runs[i] belongs to changes[i]. Each value differs from the one loaded,
  // so each run must print a change line even if others saved in between.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ToolResult result = runs[i]->Finish();
    EXPECT_EQ(result.status, 0) << changes[i].assignment << "\n" << Describe(result);
    EXPECT_NE(result.out.find(" kind "), std::string::npos)
        << changes[i].assignment << " was told of its change\n"
        << Describe(result);
  }
  EXPECT_EQ(IntegrityCheck(Database()), "ok");
  // One row for eight racing first logins: none of them may add a second row for the same user and
  // server.
  ASSERT_EQ(StoredRows(Database()).size(), 1u);
  for (const auto& change : changes) {
    const ToolResult result = Tool({"get", change.field});
    EXPECT_EQ(result.out, std::string(change.value) + "\n") << change.field << " was lost";
  }
}

TEST_F(ToolConcurrency, RunsThroughEveryNameOfOneDatabaseShareItsLock) {
  const char* const fields[] = {
      "General.CPUOccupy",          "General.CheckTime",           "General.PtzStepRateTime",
      "Video.VideoCutiontime",      "Video.PreviewWndSplitNum",    "Video.InstantTime",
      "Video.CpuThreshold",         "Video.PlaybackTime",          "Video.PlaybackWndSplitNum",
      "Video.ContinueNum",          "Video.TimeSpan",              "FileStorage.RecMaxSize",
      "FileStorage.RecordDragTime", "FileStorage.RecordSegTime",   "Alarm.MapFlashDurationTime",
      "Alarm.PopUpDurationTime",    "Alarm.LiveViewDurationTime",  "TvWall.StayTime",
      "TvWall.ExceedWndToChangeStream", "Key.PCShortcutKey",
  };
  // Creates the database first, so the links made below lead to an existing file and the runs race
  // only over their changes.
  ASSERT_EQ(Tool({"show"}).status, 0);
  const std::string alias = scratch.File("alias.db");
  fs::create_symlink(Database(), alias);
  const std::string folderAlias = scratch.File("folder");
  fs::create_directory_symlink(dataDir, folderAlias);
  // Four paths to one file: the plain one, a symbolic link to the file, one through a linked
  // folder and one with "..". A lock file named after the path as given would differ between them
  // and exclude nobody.
  const std::string names[] = {Database(), alias, folderAlias + "/localconfig.db",
                               dataDir + "/../data/localconfig.db"};
  std::vector<std::unique_ptr<ToolProcess>> runs;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    // Twenty runs with the values 1000 to 1019, five through each name because of i modulo 4.
    // Distinct values would also reveal a value stored in the wrong field.
    const std::string assignment = std::string(fields[i]) + "=" + std::to_string(1000 + i);
    runs.emplace_back(new ToolProcess(
        WithCommonOptions({"--db", names[i % std::size(names)], "set", assignment}), io));
  }
  for (auto& run : runs) {
    const ToolResult result = run->Finish();
    EXPECT_EQ(result.status, 0) << Describe(result);
  }
  EXPECT_EQ(IntegrityCheck(Database()), "ok");
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(Get(fields[i]), std::to_string(1000 + i) + "\n") << fields[i] << " was lost";
  }
}

// A second hard link is a name that no lock file beside a name can cover,
// and SQLite keeps the journal beside the name it was opened by, so a run
// killed through one name would leave committed changes that runs through
// the other never see. Such a database is refused before anything is done.
TEST_F(ToolConcurrency, ADatabaseWithSeveralHardLinksIsRefusedByEveryCommandThatStores) {
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  // Kept to show after the refusals that none of the commands changed the document.
  const std::string stored = StoredText();
  const std::string hardLink = scratch.File("hard.db");
  fs::create_hard_link(Database(), hardLink);
  for (const std::string& name : {Database(), hardLink}) {
    // The get is refused like set and reset, since it logs in, and a login may store a document,
    // for instance the defaults of a new user.
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"set", "Video.PreviewWndSplitNum=16"},
                                               {"reset"},
                                               {"get", "Video.PreviewWndSplitNum"}}) {
      std::vector<std::string> arguments = {"--db", name};
      arguments.insert(arguments.end(), command.begin(), command.end());
      const ToolResult result = Tool(arguments);
      EXPECT_EQ(result.status, 1) << name << " " << command[0] << "\n" << Describe(result);
      EXPECT_NE(result.err.find("database file '" + name + "' has 2 names (hard links)"),
                std::string::npos)
          << Describe(result);
    }
  }
  EXPECT_EQ(StoredText(), stored);
  // Neither a lock file nor a write-ahead log may appear beside the second name, which shows that
  // the refusal comes before locking and before the database is opened for writing.
  EXPECT_FALSE(fs::exists(hardLink + ".lock"));
  EXPECT_FALSE(fs::exists(hardLink + "-wal"));
  // A read through either name still serves.
  const ToolResult dump = Tool({"--db", hardLink, "dump"});
  EXPECT_EQ(dump.status, 0) << Describe(dump);
  // Compares inside EXPECT_TRUE, so a failure does not print two whole documents.
  EXPECT_TRUE(dump.out == stored);
  // With one name again, every command works.
  fs::remove(hardLink);
  EXPECT_EQ(Tool({"set", "Video.PreviewWndSplitNum=16"}).status, 0);
}

TEST_F(ToolConcurrency, ARunThatWaitsForTheLockSaysSoOnce) {
  // The first run leaves the lock file behind; the open below does not ask for creation and would
  // fail without it.
  ASSERT_EQ(Tool({"show"}).status, 0);
  ToolResult result = Tool({"set", "TvWall.StayTime=31"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.err, "") << "a run that does not wait says nothing";

  // Another run holds the lock for a while, as this test does.
  const int held = ::open((Database() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ToolProcess waiting(WithCommonOptions({"set", "TvWall.StayTime=32"}), io);
  // Long enough for the run to start, meet the lock and repeat its message if it did so while
  // waiting. Closing the only descriptor afterwards releases the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ::close(held);
  result = waiting.Finish();
  ASSERT_EQ(result.status, 0) << Describe(result);
  const std::string line = "localconfig: waiting for another run on " + Database() + " ...\n";
  // Compares the whole of standard error, so a repeated line or any other message fails, not just
  // a missing one.
  EXPECT_EQ(result.err, line) << Describe(result);
  EXPECT_EQ(Get("TvWall.StayTime"), "32\n");
}

// No database exists at the start, so the runs race to create it as well as to add their rows.
TEST_F(ToolConcurrency, RunsForManyUsersAtOnceEachStoreTheirOwnRow) {
  constexpr int kUsers = 10;
  std::vector<std::unique_ptr<ToolProcess>> runs;
  for (int u = 0; u < kUsers; ++u) {
    // No server is named, so the rows must carry the tool's own default, which is checked below.
    runs.emplace_back(new ToolProcess({"--data-dir", dataDir, "--user", "user" + std::to_string(u),
                                       "set", "TvWall.StayTime=" + std::to_string(100 + u)},
                                      io));
  }
  for (auto& run : runs) {
    const ToolResult result = run->Finish();
    EXPECT_EQ(result.status, 0) << Describe(result);
  }
  EXPECT_EQ(IntegrityCheck(Database()), "ok");
  const std::vector<StoredRow> rows = StoredRows(Database());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kUsers));
  for (const StoredRow& row : rows) {
    Json::Value document;
    ASSERT_TRUE(ParseJson(row.document, document)) << row.first;
    // The value ties each row to its user: substr(4) drops "user", so "user7" gives 7 and the row
    // must hold 107. This works in whatever order the rows come.
    EXPECT_EQ(document["TvWall"]["StayTime"].asInt(), 100 + std::stoi(row.first.substr(4)))
        << row.first;
    EXPECT_EQ(row.second, "localhost");
  }
}

}  // namespace
