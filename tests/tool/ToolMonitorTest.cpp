// `localconfig monitor` on both stores: another process's `set` reaches it
// as the lines that `set` printed, only for the user's own settings and the
// sections watched, and it ends with status 0 on SIGINT and SIGTERM.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "tool/PostgresToolFixture.h"

namespace {

class ToolMonitor : public PostgresToolFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (IsPostgres()) PostgresToolFixture::SetUp();
  }
  bool IsPostgres() const { return std::string(GetParam()) == "Postgres"; }

  // Options for a run of `who` on the store; another process on SQLite is
  // another run on the same file, on PostgreSQL another workstation.
  std::vector<std::string> On(const std::vector<std::string>& command, bool otherWorkstation,
                              const std::string& who = std::string()) const {
    std::vector<std::string> all = {"--user", who.empty() ? user : who, "--server", server};
    if (IsPostgres()) {
      all.insert(all.end(), {"--db", storeUri.empty() ? Uri() : storeUri, "--data-dir",
                             otherWorkstation ? otherDataDir : dataDir});
    } else {
      all.insert(all.end(), {"--data-dir", dataDir});
    }
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }

  // A monitor that is watching.
  std::unique_ptr<ToolProcess> StartMonitor(const std::vector<std::string>& command) {
    auto monitor = std::make_unique<ToolProcess>(On(command, false), io);
    EXPECT_TRUE(AppearsIn(monitor->ErrPath(), "watching the settings of"))
        << ReadFile(monitor->ErrPath());
    return monitor;
  }

  ToolResult SetFromElsewhere(const std::vector<std::string>& assignments,
                              const std::string& who = std::string()) {
    std::vector<std::string> command = {"set"};
    command.insert(command.end(), assignments.begin(), assignments.end());
    const ToolResult result = RunTool(On(command, true, who), io);
    EXPECT_EQ(result.status, 0) << Describe(result);
    return result;
  }

  std::string storeUri;  // the URI the runs give, when not the admin's
};

TEST_P(ToolMonitor, PrintsWhatAnotherProcessesSetPrintedAsItIsStored) {
  if (IsPostgres()) {
    ASSERT_TRUE(postgres.CreateRole(database, "operator", "Op3rator-pw", true));
    storeUri = postgres.Uri(database, "operator", "Op3rator-pw");
  }
  ASSERT_EQ(RunTool(On({"get", "Video.PreviewWndSplitNum"}, false), io).status, 0);
  auto monitor = StartMonitor({"monitor", "--count", "3"});
  const std::string banner = ReadFile(monitor->ErrPath());
  EXPECT_EQ(banner.find("Op3rator-pw"), std::string::npos) << banner;
  if (IsPostgres()) {
    EXPECT_NE(banner.find("operator:****@"), std::string::npos) << banner;
  }

  const ToolResult set = SetFromElsewhere(
      {"Video.PreviewWndSplitNum=9", "General.CPUOccupy=55", "TvWall.StayTime=31"});
  ASSERT_EQ(std::count(set.out.begin(), set.out.end(), '\n'), 3) << set.out;
  const ToolResult seen = monitor->Finish();
  EXPECT_EQ(seen.status, 0) << Describe(seen);
  EXPECT_EQ(seen.out, set.out);
}

TEST_P(ToolMonitor, HearsOnlyTheUsersOwnSettingsInTheSectionsNamed) {
  ASSERT_EQ(RunTool(On({"get", "Video.PreviewWndSplitNum"}, false), io).status, 0);
  auto monitor = StartMonitor({"monitor", "Video", "Video", "--count", "1"});
  SetFromElsewhere({"General.CPUOccupy=61"});
  SetFromElsewhere({"Video.PreviewWndSplitNum=16"}, "another user");
  const ToolResult own = SetFromElsewhere({"Video.PlaybackWndSplitNum=4"});
  const ToolResult seen = monitor->Finish();
  EXPECT_EQ(seen.status, 0) << Describe(seen);
  EXPECT_EQ(seen.out, own.out);
  EXPECT_EQ(own.out.rfind("Video kind ", 0), 0u) << own.out;
}

TEST_P(ToolMonitor, EndsWithStatusZeroOnSigintAndSigterm) {
  for (const int signal : {SIGTERM, SIGINT}) {
    auto monitor = StartMonitor({"monitor"});
    const auto sent = std::chrono::steady_clock::now();
    monitor->Kill(signal);
    const ToolResult result = monitor->Finish();
    EXPECT_EQ(result.status, 0) << signal << "\n" << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
  }
}

TEST_P(ToolMonitor, RefusesACountThatIsNotAPositiveNumber) {
  for (const char* count : {"0", "-1", "two"}) {
    const ToolResult result = RunTool(On({"monitor", "--count", count}, false), io);
    EXPECT_EQ(result.status, 2) << count << "\n" << Describe(result);
  }
  EXPECT_EQ(RunTool(On({"get", "Video.PreviewWndSplitNum", "--count", "1"}, false), io).status, 2);
  const ToolResult unknown = RunTool(On({"monitor", "Nowhere"}, false), io);
  EXPECT_EQ(unknown.status, 1) << Describe(unknown);
  EXPECT_NE(unknown.err.find("Nowhere"), std::string::npos) << unknown.err;
}

INSTANTIATE_TEST_SUITE_P(BothStores, ToolMonitor, ::testing::Values("Sqlite", "Postgres"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(ToolMonitorOnAStoppedServer, EndsWithStatusOneNamingTheServer) {
  PrivateServer own;
  ASSERT_TRUE(own.Ready()) << own.Error();
  const std::string database = own.CreateDatabase();
  ScratchDirectory scratch;
  ToolProcess monitor(
      {"--db", own.Uri(database), "--data-dir", scratch.File("data"), "--user", "op", "monitor"},
      scratch.Path().string());
  ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of"))
      << ReadFile(monitor.ErrPath());
  ASSERT_TRUE(own.Stop()) << own.Error();
  const ToolResult result = monitor.Finish();
  EXPECT_EQ(result.status, 1) << Describe(result);
  // The feed or a reload meets the stopped server first; either says so.
  EXPECT_NE(result.err.find("the settings of user 'op'"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("PostgreSQL server at host '" + own.SocketDirectory() + "'"),
            std::string::npos)
      << result.err;
}

}  // namespace
