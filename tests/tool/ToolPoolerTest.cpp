// The tool through PgBouncer in front of the site's server: in transaction
// mode, where each transaction may get another server session and a session
// serves other clients between transactions, every command but `monitor`
// works and leaves nothing on the sessions; runs on two workstations at
// once keep every change; `monitor`, which needs a session of its own for
// the change feed, works through a pool in session mode.
#include <PrivateBouncer.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tool/PostgresToolFixture.h"

namespace {

class ToolThroughPooler : public PostgresToolFixture {
 protected:
  // A pooler of the test's own in `mode` with at most `poolSize` server
  // sessions for the test's database and role.
  void StartPooler(PrivateBouncer::PoolMode mode, int poolSize) {
    pooler = std::make_unique<PrivateBouncer>(postgres, mode, poolSize);
    ASSERT_TRUE(pooler->Ready()) << "no private pooler: " << pooler->Error();
  }

  std::string PooledUri() const { return pooler->Uri(database); }

  // A run as OnDatabase makes it, through the pooler.
  std::vector<std::string> Pooled(const std::vector<std::string>& arguments,
                                  const std::string& workstation = std::string()) const {
    std::vector<std::string> all = OnDatabase(arguments, workstation);
    all[1] = PooledUri();
    return all;
  }

  std::unique_ptr<PrivateBouncer> pooler;
};

// One server session for every client: each command's transactions come
// one after another on it, as the next client's would after them, and a
// session's leftovers (a prepared statement, a SET) would meet the next
// statement. Every command answers and stores as on the server itself.
TEST_F(ToolThroughPooler, EveryCommandButMonitorWorksInTransactionMode) {
  LC_NEED_PGBOUNCER();
  StartPooler(PrivateBouncer::PoolMode::kTransaction, 1);
  const std::string defaults = scratch.Write("defaults.json", "{\"TvWall\": {\"StayTime\": 77}}");
  const std::string legacy = scratch.Write(
      "legacy.xml",
      "<?xml version=\"1.0\"?>\n<RealMonitorInfo>\n\t<PreviewWndSplitNum>25</PreviewWndSplitNum>\n"
      "</RealMonitorInfo>\n");
  const std::string dumped = scratch.File("dumped.json");
  const struct {
    std::vector<std::string> command;
    const char* out;  // nullptr: not compared
  } cases[] = {
      {{"get", "Video.PreviewWndSplitNum"}, "4\n"},
      {{"set", "Video.PreviewWndSplitNum=9"}, "Video kind 10\n"},
      // The second use of each statement: once prepared on the session.
      {{"set", "Video.PreviewWndSplitNum=16"}, "Video kind 10\n"},
      {{"get", "Video.PreviewWndSplitNum"}, "16\n"},
      {{"show"}, nullptr},
      {{"list", "Video"}, nullptr},
      {{"export"}, nullptr},
      {{"dump", dumped}, ""},
      {{"check", dumped}, ""},
      {{"check"}, ""},
      {{"history"}, nullptr},
      {{"history", "--keep", "10"}, nullptr},
      {{"diff"}, "Video.PreviewWndSplitNum 9 -> 16\n"},
      {{"restore", "2"}, nullptr},
      {{"get", "Video.PreviewWndSplitNum"}, "9\n"},
      {{"load", legacy}, nullptr},
      {{"get", "Video.PreviewWndSplitNum"}, "25\n"},
      {{"import-default", defaults, "--version", "3"}, nullptr},
      {{"reset"}, nullptr},
      {{"get", "Video.PreviewWndSplitNum"}, "4\n"},
      {{"scope", "TvWall.StayTime=workstation"},
       "TvWall.StayTime is now kept per workstation, each starting from its roaming value\n"},
      {{"scope"}, "FileStorage.strRecPath\nFileStorage.strPath\nTvWall.StayTime\n"},
      {{"set", "TvWall.StayTime=12"}, nullptr},
      {{"get", "TvWall.StayTime"}, "12\n"},
      {{"alarm-types"}, nullptr},
      {{"sync"}, nullptr},
      {{"status"}, nullptr},
  };
  for (const auto& c : cases) {
    const ToolResult result = RunTool(Pooled(c.command), io);
    EXPECT_EQ(result.status, 0) << c.command[0] << "\n" << Describe(result);
    EXPECT_EQ(result.err.find("failed"), std::string::npos) << c.command[0] << "\n" << result.err;
    if (c.out != nullptr) {
      EXPECT_EQ(result.out, c.out) << c.command[0];
    }
  }
  // What a run stored is what the server holds, read past the pooler.
  EXPECT_EQ(OnDb({"get", "TvWall.StayTime"}).out, "12\n");
  EXPECT_EQ(SqlSession(Uri()).Value("SELECT count(*) FROM local_config_merge"), "0");

  // The session that served every run, as the pooler's next client gets it.
  SqlSession next(PooledUri());
  EXPECT_EQ(next.Value("SELECT count(*) FROM pg_prepared_statements"), "0") << next.Error();
  for (const char* setting :
       {"statement_timeout", "lock_timeout", "idle_in_transaction_session_timeout"}) {
    EXPECT_EQ(next.Value("SELECT current_setting($1::text)", {setting}), "0") << setting;
  }
  EXPECT_EQ(next.Value("SELECT count(*) FROM pg_listening_channels()"), "0");
}

// Two workstations, two processes each, every process setting a field of
// its own ten times in a row, all at once, for one user, through a pool of
// two server sessions: every last value is kept, every run stored once.
TEST_F(ToolThroughPooler, RunsOnTwoWorkstationsAtOnceKeepEveryChange) {
  LC_NEED_PGBOUNCER();
  StartPooler(PrivateBouncer::PoolMode::kTransaction, 2);
  ASSERT_EQ(RunTool(Pooled({"get", "Video.PreviewWndSplitNum"}), io).status, 0);
  ExpectRacingSetsKeepEveryChange(
      {"Video.PreviewWndSplitNum", "General.CPUOccupy", "TvWall.StayTime", "FileStorage.RecMaxSize"},
      10, [this](const std::vector<std::string>& command, const std::string& workstation) {
        return Pooled(command, workstation);
      });
}

class ToolMonitorThroughPooler : public ToolThroughPooler {
 protected:
  // A monitor through a session-mode pool of `poolSize` server sessions
  // prints what another workstation's `set` printed, which runs through the
  // same pool when `setThroughPool`, else on the server itself.
  void MonitorPrintsAnotherWorkstationsSet(int poolSize, bool setThroughPool) {
    StartPooler(PrivateBouncer::PoolMode::kSession, poolSize);
    ASSERT_EQ(RunTool(Pooled({"get", "Video.PreviewWndSplitNum"}), io).status, 0);
    ToolProcess monitor(Pooled({"monitor", "--count", "2"}), io);
    ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of"))
        << ReadFile(monitor.ErrPath());
    std::string printed;
    for (const char* assignment : {"Video.PreviewWndSplitNum=9", "TvWall.StayTime=31"}) {
      const ToolResult set =
          RunTool(setThroughPool ? Pooled({"set", assignment}, otherDataDir)
                                 : OnDatabase({"set", assignment}, otherDataDir),
                  io);
      ASSERT_EQ(set.status, 0) << Describe(set);
      printed += set.out;
    }
    const ToolResult seen = monitor.Finish();
    EXPECT_EQ(seen.status, 0) << Describe(seen);
    EXPECT_EQ(seen.out, printed);
  }
};

// Room in the pool for the monitor's session and for the sets, which go
// through the same pool.
TEST_F(ToolMonitorThroughPooler, WorksThroughASessionModePool) {
  LC_NEED_PGBOUNCER();
  MonitorPrintsAnotherWorkstationsSet(4, true);
}

// A monitor that keeps one server session, all that the pool has: the
// `set` goes to the server itself.
TEST_F(ToolMonitorThroughPooler, WorksThroughASessionModePoolOfOneSession) {
  LC_NEED_PGBOUNCER();
  MonitorPrintsAnotherWorkstationsSet(1, false);
}

}  // namespace
