// How long a run on a PostgreSQL database can take and what ends it: a wait
// for another workstation's run says so after a second and ends on SIGINT,
// the site's own timeouts bound it, and a server that stops answering in
// the middle of a statement ends the run at its deadline, or at once on a
// termination signal, storing nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tool/PostgresToolFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The lock of a user's key as every workstation takes it, held by a session
// of the test's for as long as it lives or until Release.
class UserLock {
 public:
  UserLock(const std::string& uri, const std::string& user, const std::string& server)
      : m_session(uri), m_user(user), m_server(server) {
    m_held = m_session.Run(std::string("SELECT pg_advisory_lock(") + kClass + ", " + kId + ")",
                           {m_user, m_server});
  }
  bool Held() const { return m_held; }
  const std::string& Error() const { return m_session.Error(); }
  void Release() {
    if (m_held) {
      m_session.Run(std::string("SELECT pg_advisory_unlock(") + kClass + ", " + kId + ")",
                    {m_user, m_server});
    }
    m_held = false;
  }

 private:
  static constexpr const char* kClass = "1279477319";  // 0x4C434647
  static constexpr const char* kId =
      "('x' || substr(md5(length($1::text)::text || ':' || $1::text || $2::text), 1, 8))"
      "::bit(32)::integer";

  SqlSession m_session;
  std::string m_user;
  std::string m_server;
  bool m_held;
};

// A backend stopped with SIGSTOP, as a server that stops answering while its
// kernel still acknowledges what it is sent; going on again (SIGCONT)
// whatever ends the test: a watcher process sends SIGCONT once this object
// goes or the test process ends in any way (its pipe then closes), since a
// stopped backend would keep the private server from shutting down.
class StoppedBackend {
 public:
  explicit StoppedBackend(pid_t pid) : m_pid(pid) {
    int pipe[2];
    if (pid <= 0 || ::pipe2(pipe, O_CLOEXEC) != 0) return;
    m_watcher = ::fork();
    if (m_watcher == 0) {
      ::close(pipe[1]);
      char byte;
      while (::read(pipe[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::kill(pid, SIGCONT);
      ::_exit(0);
    }
    ::close(pipe[0]);
    m_watch = pipe[1];
    m_stopped = m_watcher > 0 && ::kill(pid, SIGSTOP) == 0;
  }
  ~StoppedBackend() {
    if (m_stopped) ::kill(m_pid, SIGCONT);
    if (m_watch >= 0) ::close(m_watch);
    if (m_watcher > 0) ::waitpid(m_watcher, nullptr, 0);
  }
  StoppedBackend(const StoppedBackend&) = delete;
  StoppedBackend& operator=(const StoppedBackend&) = delete;
  bool Stopped() const { return m_stopped; }

 private:
  pid_t m_pid;
  pid_t m_watcher = -1;
  int m_watch = -1;
  bool m_stopped = false;
};

class ToolDeadlines : public PostgresToolFixture {
 protected:
  void SetUp() override {
    PostgresToolFixture::SetUp();
    if (HasFatalFailure()) return;
    // The tables made and a first document stored.
    const ToolResult first = OnDb({"set", "TvWall.StayTime=11"});
    ASSERT_EQ(first.status, 0) << Describe(first);
    stored = StoredText();
  }

  // A setting of the tool's role in the test's database, as a site sets it
  // (ALTER ROLE ... IN DATABASE ... SET).
  void SetForTheRole(const std::string& name, const std::string& value) {
    SqlSession admin(Uri());
    const std::string statement = admin.Value(
        "SELECT format('ALTER ROLE %I IN DATABASE %I SET %I = %L', current_user,"
        " current_database(), $1::text, $2::text)",
        {name, value});
    ASSERT_FALSE(statement.empty()) << admin.Error();
    ASSERT_TRUE(admin.Run(statement)) << admin.Error();
  }

  // The backend of the test's database that waits for an advisory lock; 0
  // when none does within `limit`.
  pid_t WaitingBackend(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    SqlSession admin(Uri());
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      const std::string pid = admin.Value(
          "SELECT pid FROM pg_stat_activity WHERE datname = $1 AND wait_event = 'advisory'",
          {database});
      if (!pid.empty()) return static_cast<pid_t>(std::stol(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  std::string Note() const {
    return "localconfig: waiting for another run on database '" + Uri() + "' ...\n";
  }

  std::string stored;
};

TEST_F(ToolDeadlines, ARunWaitingForAnotherWorkstationSaysSoAndSigintEndsIt) {
  UserLock lock(Uri(), user, server);
  ASSERT_TRUE(lock.Held()) << lock.Error();
  const auto started = Clock::now();
  ToolProcess run(OnDatabase({"set", "TvWall.StayTime=12"}), io);
  ASSERT_TRUE(AppearsIn(run.ErrPath(), Note(), std::chrono::seconds(30)))
      << "no note: " << ReadFile(run.ErrPath());
  EXPECT_GE(Clock::now() - started, std::chrono::seconds(1)) << "a short wait is not told";
  ASSERT_NE(WaitingBackend(), 0) << "the run waits in the server";

  const auto signalled = Clock::now();
  run.Kill(SIGINT);
  const ToolResult result = run.Finish();
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(5)) << "SIGINT did not end the wait";
  EXPECT_EQ(result.status, 130) << Describe(result);
  EXPECT_EQ(Count(result.err, Note()), 1u) << result.err;
  EXPECT_TRUE(Contains(result.err, "stopped by SIGINT")) << result.err;
  EXPECT_FALSE(Contains(result.err, "failed")) << result.err;
  // The server stopped waiting for the run (its statement was cancelled,
  // its connection closed), and nothing of it is stored.
  EXPECT_EQ(WaitingBackend(std::chrono::milliseconds(5000)), 0);
  lock.Release();
  EXPECT_EQ(StoredText(), stored);

  const ToolResult after = OnDb({"set", "TvWall.StayTime=13"});
  EXPECT_EQ(after.status, 0) << Describe(after);
  EXPECT_EQ(after.err, "") << "a run that does not wait says nothing";
}

// A timeout that the site sets on the tool's role stands: the lock wait ends
// when it says, with the server's reason, not at the peer's 30 s.
TEST_F(ToolDeadlines, TheSitesOwnTimeoutsBoundTheWaitForALock) {
  const struct {
    const char* setting;
    const char* reason;
  } cases[] = {
      {"statement_timeout", "canceling statement due to statement timeout"},
      {"lock_timeout", "canceling statement due to lock timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    SetForTheRole(c.setting, "2s");
    UserLock lock(Uri(), user, server);
    ASSERT_TRUE(lock.Held()) << lock.Error();
    const auto started = Clock::now();
    const ToolResult result = OnDb({"set", "TvWall.StayTime=21"});
    const auto took = Clock::now() - started;
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_TRUE(Contains(result.err, c.reason)) << result.err;
    EXPECT_TRUE(Contains(result.err, "database '" + database + "'")) << result.err;
    EXPECT_FALSE(Contains(result.err, "no answer within")) << "the server answered first";
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(20)) << "the site's 2 s were overridden";
    lock.Release();
    EXPECT_EQ(StoredText(), stored);
    SetForTheRole(c.setting, "0");
  }
}

// A backend stopped in the middle of a run's statement never answers, nor
// does its own statement timeout fire: the run ends at its own deadline (the
// role's 3 s plus the margin) with status 1, or on SIGTERM at once with 143,
// storing nothing either way.
TEST_F(ToolDeadlines, ABackendThatStopsAnsweringEndsTheRunAtItsDeadlineOrOnASignal) {
  const struct {
    const char* what;
    int signal;
    int status;
  } cases[] = {
      {"the deadline", 0, 1},
      {"SIGTERM", SIGTERM, 128 + SIGTERM},
  };
  SetForTheRole("statement_timeout", "3s");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UserLock lock(Uri(), user, server);
    ASSERT_TRUE(lock.Held()) << lock.Error();
    ToolProcess run(OnDatabase({"set", "TvWall.StayTime=31"}), io);
    const StoppedBackend backend(WaitingBackend());
    ASSERT_TRUE(backend.Stopped()) << "no backend of the run to stop";
    lock.Release();
    const auto signalled = Clock::now();
    if (c.signal != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      run.Kill(c.signal);
    }
    const ToolResult result = run.Finish();
    const auto took = Clock::now() - signalled;
    EXPECT_EQ(result.status, c.status) << Describe(result);
    if (c.signal == 0) {
      EXPECT_TRUE(Contains(result.err, "no answer within 5 s")) << result.err;
      EXPECT_TRUE(Contains(result.err, "host '" + postgres.SocketDirectory() + "'")) << result.err;
      EXPECT_TRUE(Contains(result.err, "database '" + database + "'")) << result.err;
      EXPECT_LT(took, std::chrono::seconds(30));
    } else {
      EXPECT_TRUE(Contains(result.err, "stopped by SIGTERM")) << result.err;
      EXPECT_LT(took, std::chrono::seconds(5)) << "SIGTERM did not end the run soon";
    }
  }
  EXPECT_EQ(StoredText(), stored);
}

}  // namespace
