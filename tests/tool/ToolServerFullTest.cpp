// A server without a free connection (max_connections reached, or all that
// is left reserved for superusers): a run tries again until its connect
// timeout, then ends with status 1 saying so in the server's words; a
// connection freed meanwhile lets it go on.
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tool/PostgresToolFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class ToolServerFull : public ToolFixture {
 protected:
  // Six connections, two of them the superuser's: a role gets four.
  static constexpr int kRoleSlots = 4;
  static constexpr int kAllSlots = 6;
  static constexpr const char* kRole = "crowd";
  static constexpr const char* kPassword = "Cr0wd-pw";

  ToolServerFull()
      : own(false, std::string(),
            {"max_connections=" + std::to_string(kAllSlots), "superuser_reserved_connections=2"}) {}

  void SetUp() override {
    ASSERT_TRUE(own.Ready()) << own.Error();
    database = own.CreateDatabase();
    ASSERT_FALSE(database.empty()) << own.Error();
    ASSERT_TRUE(own.CreateRole(database, kRole, kPassword, true)) << own.Error();
    // The tables exist, so that a run later needs its connection alone.
    const ToolResult first = RunTool(Run(RoleUri(10), {"get", "Video.PreviewWndSplitNum"}), io);
    ASSERT_EQ(first.status, 0) << Describe(first);
  }

  std::string RoleUri(int connectTimeoutSeconds) const {
    return own.Uri(database, kRole, kPassword) +
           "&connect_timeout=" + std::to_string(connectTimeoutSeconds);
  }
  std::vector<std::string> Run(const std::string& uri,
                               const std::vector<std::string>& command) const {
    std::vector<std::string> all = {"--db", uri, "--data-dir", dataDir, "--user", user,
                                    "--server", server};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  // Idle sessions that hold `roleSessions` of the role's slots and
  // `adminSessions` of the superuser's.
  void Fill(int roleSessions, int adminSessions) {
    // The sessions of the runs before may still be ending.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < roleSessions + adminSessions; ++i) {
      sessions.push_back(std::make_unique<SqlSession>(
          i < roleSessions ? own.Uri(database, kRole, kPassword) : own.Uri(database)));
      ASSERT_TRUE(sessions.back()->Connected()) << i << ": " << sessions.back()->Error();
    }
  }

  PrivateServer own;
  std::string database;
  std::vector<std::unique_ptr<SqlSession>> sessions;
};

TEST_F(ToolServerFull, TriesUntilItsConnectTimeoutThenSaysTheServerHasNoFreeConnection) {
  struct Case {
    const char* what;
    int adminSessions;  // besides the role's slots, all taken
    const char* words;  // the server's
  };
  const std::vector<Case> cases = {
      {"only the superuser's slots left", 0,
       "remaining connection slots are reserved for non-replication superuser connections"},
      {"every slot taken", kAllSlots - kRoleSlots, "sorry, too many clients already"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    sessions.clear();
    Fill(kRoleSlots, test.adminSessions);
    ASSERT_FALSE(HasFailure());
    const auto started = Clock::now();
    const ToolResult result = RunTool(Run(RoleUri(2), {"get", "Video.PreviewWndSplitNum"}), io);
    const auto took = Clock::now() - started;
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("localconfig: the PostgreSQL server at host '" +
                              own.SocketDirectory() + "', port " + std::to_string(own.Port()) +
                              ", database '" + database +
                              "' has no free connection (max_connections or a CONNECTION LIMIT "
                              "is reached: " +
                              test.words + ")"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos) << result.err;
    // It tried again for most of its 2 s, and gave up within them.
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::seconds(10));
  }
}

TEST_F(ToolServerFull, GoesOnWhenAConnectionIsFreedWhileItTriesAgain) {
  Fill(kRoleSlots, 0);
  ASSERT_FALSE(HasFailure());
  ToolProcess run(Run(RoleUri(20), {"set", "Video.PreviewWndSplitNum=9"}), io);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  sessions.erase(sessions.begin());
  const ToolResult result = run.Finish();
  EXPECT_EQ(result.status, 0) << Describe(result);
  sessions.clear();
  const ToolResult read = RunTool(Run(RoleUri(10), {"get", "Video.PreviewWndSplitNum"}), io);
  EXPECT_EQ(read.out, "9\n") << Describe(read);
}

// SIGTERM ends a run that waits for a free connection within a second.
TEST_F(ToolServerFull, EndsOnSigtermWhileItWaitsForAFreeConnection) {
  Fill(kRoleSlots, kAllSlots - kRoleSlots);
  ASSERT_FALSE(HasFailure());
  ToolProcess run(Run(RoleUri(60), {"set", "Video.PreviewWndSplitNum=9"}), io);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto sent = Clock::now();
  run.Kill(SIGTERM);
  const ToolResult result = run.Finish();
  EXPECT_EQ(result.status, 128 + SIGTERM) << Describe(result);
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(5));
}

}  // namespace
