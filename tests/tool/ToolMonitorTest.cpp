// `localconfig monitor` on both stores: another process's `set` reaches it
// as the lines that `set` printed, only for the user's own settings and the
// sections watched, and it ends with status 0 on SIGINT and SIGTERM. On
// PostgreSQL it goes on across a restart of the server or an ended session,
// printing what was stored meanwhile once back, on one backend of the
// server throughout, and ends with status 1 only where connecting again
// cannot mend it.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tool/PostgresToolFixture.h"

namespace {

class ToolMonitor : public EitherStoreFixture {
 protected:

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

INSTANTIATE_FOR_BOTH_STORES(ToolMonitor);

// A server of the test's own, which the test restarts, stops and starts,
// and a role with a password that the monitor connects as.
class ToolMonitorAcrossOutages : public ToolFixture {
 protected:
  static constexpr const char* kRole = "watcher";
  static constexpr const char* kPassword = "Watch3r-pw";

  void SetUp() override {
    ASSERT_TRUE(own.Ready()) << own.Error();
    database = own.CreateDatabase();
    ASSERT_FALSE(database.empty()) << own.Error();
    ASSERT_TRUE(own.CreateRole(database, kRole, kPassword, true)) << own.Error();
  }

  std::vector<std::string> As(const std::string& uri, const std::string& workstation,
                              const std::vector<std::string>& command) const {
    std::vector<std::string> all = {"--db",   uri,  "--data-dir", scratch.File(workstation),
                                    "--user", user, "--server",   server};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  std::string RoleUri() const { return own.Uri(database, kRole, kPassword); }

  std::unique_ptr<ToolProcess> StartMonitor(const std::vector<std::string>& command) {
    // The first run stores the defaults, so that the monitor's first load
    // announces nothing.
    const ToolResult first = RunTool(As(RoleUri(), "ws-b", {"get", "Video.PreviewWndSplitNum"}), io);
    EXPECT_EQ(first.status, 0) << Describe(first);
    auto monitor = std::make_unique<ToolProcess>(As(RoleUri(), "ws-b", command), io);
    EXPECT_TRUE(AppearsIn(monitor->ErrPath(), "watching the settings of"))
        << ReadFile(monitor->ErrPath());
    return monitor;
  }

  // A `set` of another workstation, as the administrator when the role
  // cannot connect.
  ToolResult SetElsewhere(const std::string& assignment, bool asAdmin = false) {
    const ToolResult result =
        RunTool(As(asAdmin ? own.Uri(database) : RoleUri(), "ws-a", {"set", assignment}), io);
    EXPECT_EQ(result.status, 0) << Describe(result);
    return result;
  }

  void Admin(const std::string& sql, const std::string& on = "postgres") {
    SqlSession admin(own.Uri(on));
    EXPECT_TRUE(admin.Run(sql)) << sql << ": " << admin.Error();
  }
  void EndRoleSessions() {
    Admin(std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '") +
          kRole + "'");
  }

  static std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  PrivateServer own;
  std::string database;
};

TEST_F(ToolMonitorAcrossOutages, GoesOnAndPrintsEveryChangeOnceWhetherStoredBeforeOrWhileAway) {
  struct Case {
    const char* what;
    // Between the first change and the second, run by the test.
    std::function<void(ToolProcess&)> outage;
    // The second change is stored while the monitor cannot connect.
    bool storedWhileAway;
    // The feed's own connection went, which the monitor tells of.
    bool feedLost;
  };
  const std::vector<Case> cases = {
      {"fast restart",
       [&](ToolProcess&) { ASSERT_TRUE(own.Restart()) << own.Error(); },
       false, true},
      {"the monitor's session ended", [&](ToolProcess&) { EndRoleSessions(); }, false, true},
      {"stored while the monitor cannot connect",
       [&](ToolProcess& monitor) {
         // The role may not connect for a while (a passing refusal); the
         // administrator stores the change meanwhile.
         Admin(std::string("ALTER ROLE ") + kRole + " CONNECTION LIMIT 0");
         EndRoleSessions();
         ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "reconnecting")) << ReadFile(monitor.ErrPath());
       },
       true, true},
      {"the role may keep one connection, which the feed and the loads share",
       [&](ToolProcess& monitor) {
         // Connecting again, the monitor needs no second connection for
         // the load that follows; the administrator stores meanwhile.
         Admin(std::string("ALTER ROLE ") + kRole + " CONNECTION LIMIT 1");
         EndRoleSessions();
         ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "reconnecting")) << ReadFile(monitor.ErrPath());
       },
       true, true},
  };
  const std::vector<std::string> values = {"61", "62", "63", "64"};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    auto monitor = StartMonitor({"monitor", "--count", "2"});
    const ToolResult before = SetElsewhere("Video.PreviewWndSplitNum=9");
    ASSERT_NE(before.out, "");
    ASSERT_TRUE(AppearsIn(monitor->OutPath(), before.out)) << ReadFile(monitor->ErrPath());
    test.outage(*monitor);
    const ToolResult after = SetElsewhere("General.CPUOccupy=" + values[&test - &cases[0]],
                                          test.storedWhileAway);
    if (test.storedWhileAway) {
      if (!test.feedLost) std::this_thread::sleep_for(std::chrono::seconds(1));
      Admin(std::string("ALTER ROLE ") + kRole + " CONNECTION LIMIT -1");
    }
    const ToolResult seen = monitor->Finish();
    EXPECT_EQ(seen.status, 0) << Describe(seen);
    EXPECT_EQ(seen.out, before.out + after.out);
    const std::string server = "PostgreSQL server at host '" + own.SocketDirectory() + "'";
    const std::size_t notes = test.feedLost ? 1 : 0;
    EXPECT_EQ(Occurrences(seen.err, "localconfig: lost the connection to " + server), notes)
        << seen.err;
    EXPECT_EQ(Occurrences(seen.err, "; reconnecting\n"), notes) << seen.err;
    EXPECT_EQ(Occurrences(seen.err, "localconfig: reconnected to " + server), notes) << seen.err;
    EXPECT_EQ(seen.err.find(kPassword), std::string::npos) << seen.err;
    // The next case starts from the settings as they are now.
    ASSERT_EQ(RunTool(As(RoleUri(), "ws-a", {"reset"}), io).status, 0);
  }
}

// One backend of the server per monitor, the feed and the loads sharing
// it, and still one once it has connected again after a restart: a site's
// server serves as many monitors as it has connections.
TEST_F(ToolMonitorAcrossOutages, KeepsOneBackendOfTheServerAlsoAfterARestart) {
  // The role's backends while the monitor runs alone: once those of the
  // runs before it have ended, one, and one it stays.
  const auto settlesOnOne = [&] {
    SqlSession admin(own.Uri("postgres"));
    const std::string count =
        std::string("SELECT count(*) FROM pg_stat_activity WHERE usename = '") + kRole + "'";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (admin.Value(count) != "1" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 10; ++i) {
      const std::string now = admin.Value(count);
      if (now != "1") return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string("1");
  };
  auto monitor = StartMonitor({"monitor"});
  const ToolResult before = SetElsewhere("Video.PreviewWndSplitNum=9", true);
  ASSERT_TRUE(AppearsIn(monitor->OutPath(), before.out)) << ReadFile(monitor->ErrPath());
  EXPECT_EQ(settlesOnOne(), "1");
  ASSERT_TRUE(own.Restart()) << own.Error();
  ASSERT_TRUE(AppearsIn(monitor->ErrPath(), "reconnected to")) << ReadFile(monitor->ErrPath());
  const ToolResult after = SetElsewhere("General.CPUOccupy=66", true);
  ASSERT_TRUE(AppearsIn(monitor->OutPath(), before.out + after.out))
      << ReadFile(monitor->ErrPath());
  EXPECT_EQ(settlesOnOne(), "1");
  monitor->Kill(SIGTERM);
  const ToolResult seen = monitor->Finish();
  EXPECT_EQ(seen.status, 0) << Describe(seen);
  EXPECT_EQ(seen.out, before.out + after.out);
}

TEST_F(ToolMonitorAcrossOutages, EndsOnSigtermWhileTheServerIsAwayAndGoesOnOnceItIsBack) {
  auto monitor = StartMonitor({"monitor", "--count", "1"});
  ASSERT_TRUE(own.Stop()) << own.Error();
  ASSERT_TRUE(AppearsIn(monitor->ErrPath(), "reconnecting")) << ReadFile(monitor->ErrPath());
  // Attempts fail quietly while the server is away: the warning of the
  // password on the command line, the watch and the loss are all it says.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Occurrences(ReadFile(monitor->ErrPath()), "localconfig:"), 3u)
      << ReadFile(monitor->ErrPath());
  ASSERT_TRUE(own.Start()) << own.Error();
  ASSERT_TRUE(AppearsIn(monitor->ErrPath(), "reconnected to")) << ReadFile(monitor->ErrPath());
  // Away again, and stopped while it waits to try again.
  ASSERT_TRUE(own.Stop()) << own.Error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Occurrences(ReadFile(monitor->ErrPath()), "; reconnecting") < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(Occurrences(ReadFile(monitor->ErrPath()), "; reconnecting"), 2u)
      << ReadFile(monitor->ErrPath());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto sent = std::chrono::steady_clock::now();
  monitor->Kill(SIGTERM);
  const ToolResult result = monitor->Finish();
  EXPECT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
}

// A workstation that starts while the server is down watches from its copy
// of the settings, and prints what was stored once the server is back.
TEST_F(ToolMonitorAcrossOutages, StartsDuringAnOutageFromTheCopyAndGoesOnOnceTheServerIsBack) {
  const ToolResult first = RunTool(As(RoleUri(), "ws-b", {"get", "Video.PreviewWndSplitNum"}), io);
  ASSERT_EQ(first.status, 0) << Describe(first);
  ASSERT_TRUE(own.Stop()) << own.Error();
  ToolProcess monitor(As(RoleUri(), "ws-b", {"monitor", "--count", "1"}), io);
  ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of"))
      << ReadFile(monitor.ErrPath());
  ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "using this workstation's copy"))
      << ReadFile(monitor.ErrPath());
  ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "; reconnecting")) << ReadFile(monitor.ErrPath());
  ASSERT_TRUE(own.Start()) << own.Error();
  const ToolResult changed = SetElsewhere("Video.PreviewWndSplitNum=9");
  const bool printed = AppearsIn(monitor.OutPath(), changed.out);
  if (!printed) monitor.Kill(SIGTERM);
  const ToolResult seen = monitor.Finish();
  EXPECT_TRUE(printed) << Describe(seen);
  EXPECT_EQ(seen.status, 0) << Describe(seen);
  EXPECT_EQ(seen.out, changed.out);
  EXPECT_EQ(Occurrences(seen.err, "localconfig: reconnected to"), 1u) << seen.err;
  EXPECT_EQ(seen.err.find(kPassword), std::string::npos) << seen.err;
}

TEST_F(ToolMonitorAcrossOutages, EndsWithStatusOneWithTheReasonWhereConnectingAgainCannotMendIt) {
  struct Case {
    const char* what;
    const char* sql;  // run by the administrator on the database "postgres"
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"password changed", "ALTER ROLE watcher PASSWORD 'another-pw-5'",
       "password authentication failed"},
      {"database dropped", "DROP DATABASE %s WITH (FORCE)", "does not exist"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    if (&test != &cases[0]) {
      database = own.CreateDatabase();
      ASSERT_FALSE(database.empty()) << own.Error();
      Admin(std::string("ALTER ROLE ") + kRole + " PASSWORD '" + kPassword + "'");
      Admin(std::string("GRANT ALL ON SCHEMA public TO ") + kRole, database);
    }
    auto monitor = StartMonitor({"monitor"});
    std::string sql = test.sql;
    const std::size_t name = sql.find("%s");
    if (name != std::string::npos) sql.replace(name, 2, database);
    Admin(sql);
    EndRoleSessions();
    const ToolResult result = monitor->Finish();
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_NE(result.err.find("stopped watching the settings of user '" + user + "'"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(test.reason), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("PostgreSQL server at host '" + own.SocketDirectory() + "'"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos) << result.err;
  }
}

}  // namespace
