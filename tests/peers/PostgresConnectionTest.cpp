// The PostgreSQL connection of the peers: the session's timeouts (the site's
// stand, the peer's fill in within its transactions), nothing of the peer's
// left on the session between transactions, an interrupt descriptor of the host's that
// ends a wait at once and is told apart from a failure, and libpq's
// messages of several lines read as sentences on one line.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ContractStores.h"

namespace {

using LocalDBLogical::PostgresConfigTable;
using LocalDBLogical::PostgresConnection;
using LocalDBLogical::PostgresDBManager;
using Clock = std::chrono::steady_clock;

TEST(PostgresConnectionText, JoinsTheLinesOfLibpqsMessagesAsSentences) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
       "\tIs the server running on that host and accepting TCP/IP connections?\n",
       "connection to server at \"127.0.0.1\", port 1 failed: Connection refused. Is the server "
       "running on that host and accepting TCP/IP connections?"},
      // A sentence wrapped onto an indented line goes on with a space.
      {"could not connect to server: No such file or directory\n"
       "\tIs the server running locally and accepting\n"
       "\tconnections on Unix domain socket \"/tmp/.s.PGSQL.5432\"?\n",
       "could not connect to server: No such file or directory. Is the server running locally and "
       "accepting connections on Unix domain socket \"/tmp/.s.PGSQL.5432\"?"},
      // One message per host tried.
      {"connection to server at \"a\" failed: timeout expired\n"
       "connection to server at \"b\" failed: Connection refused\n",
       "connection to server at \"a\" failed: timeout expired; connection to server at \"b\" "
       "failed: Connection refused"},
      {"server closed the connection unexpectedly\n"
       "\tThis probably means the server terminated abnormally\n"
       "\tbefore or while processing the request.\n",
       "server closed the connection unexpectedly. This probably means the server terminated "
       "abnormally before or while processing the request."},
      {"ERROR:  canceling statement due to statement timeout\n",
       "ERROR: canceling statement due to statement timeout"},
      {"  one line,  \t spaced \r\n\n", "one line, spaced"},
      {"ends a sentence.\nanother starts", "ends a sentence. another starts"},
      {"", ""},
      {"\n\t\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PostgresConnection::OneLine(c.text), c.line) << c.text;
  EXPECT_EQ(PostgresConnection::OneLine(nullptr), "");
}

class PostgresConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (store.Database().empty()) GTEST_SKIP() << "no database";
  }

  // A setting of the role in the test's database, as a site sets it.
  void SetForTheRole(const std::string& name, const std::string& value) {
    const std::string statement = store.Admin().Value(
        "SELECT format('ALTER ROLE %I IN DATABASE %I SET %I = %L', current_user,"
        " current_database(), $1::text, $2::text)",
        {name, value});
    ASSERT_FALSE(statement.empty()) << store.Admin().Error();
    ASSERT_TRUE(store.Admin().Run(statement)) << store.Admin().Error();
  }

  // How many backends of the test's database wait for an advisory lock.
  std::string Waiting() {
    return store.Admin().Value(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND wait_event = 'advisory'",
        {store.Database()});
  }

  PostgresStore store;
};

// The site's timeouts, wherever it sets them, stand; where it sets none (or
// 0), the peer's defaults hold in each of its transactions, and only there:
// a lone statement and the session after the transaction keep the site's.
// The deadline of a statement follows the session's statement timeout.
TEST_F(PostgresConnectionTest, TheSessionKeepsTheSitesTimeoutsAndGetsThePeersWhereNoneIsSet) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> role;
    std::string options;  // of the URI
    std::vector<std::string> shown;  // in the peer's transaction
    std::vector<std::string> alone;  // outside it
    int deadlineMs;
  } cases[] = {
      {"none set", {}, "", {"30s", "30s", "1min"}, {"0", "0", "0"}, 32000},
      {"set on the role",
       {{"statement_timeout", "2s"}, {"idle_in_transaction_session_timeout", "5min"}},
       "",
       {"2s", "30s", "5min"},
       {"2s", "0", "5min"},
       4000},
      {"0 on the role is none",
       {{"lock_timeout", "0"}},
       "",
       {"30s", "30s", "1min"},
       {"0", "0", "0"},
       32000},
      {"the URI's options win over the role's",
       {{"statement_timeout", "2s"}},
       "&options=-c%20statement_timeout%3D1500%20-c%20lock_timeout%3D700",
       {"1500ms", "700ms", "1min"},
       {"1500ms", "700ms", "0"},
       3500},
  };
  const char* const shownSql =
      "SELECT current_setting('statement_timeout'), current_setting('lock_timeout'),"
      " current_setting('idle_in_transaction_session_timeout')";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reset = store.Admin().Value(
        "SELECT format('ALTER ROLE %I IN DATABASE %I RESET ALL', current_user, "
        "current_database())");
    ASSERT_TRUE(store.Admin().Run(reset)) << store.Admin().Error();
    for (const auto& setting : c.role) SetForTheRole(setting.first, setting.second);
    PostgresConnection connection;
    ASSERT_TRUE(connection.Open(store.Uri() + c.options)) << connection.LastError();
    const auto expect = [&](const std::vector<std::string>& values, const char* where) {
      const PostgresConnection::Result shown = connection.Execute("reading", shownSql);
      ASSERT_TRUE(shown) << connection.LastError();
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PostgresConnection::Value(shown, 0, i), values[i]) << where << " " << i;
      }
    };
    expect(c.alone, "before the transaction");
    ASSERT_TRUE(connection.ExecuteScript("beginning", connection.BeginStatements()))
        << connection.LastError();
    expect(c.shown, "in the transaction");
    ASSERT_TRUE(PostgresConnection::Committed(connection.Execute("committing", "COMMIT")));
    expect(c.alone, "after the transaction");
    EXPECT_EQ(connection.StatementDeadlineMs(), c.deadlineMs);
  }
  const std::string reset = store.Admin().Value(
      "SELECT format('ALTER ROLE %I IN DATABASE %I RESET ALL', current_user, current_database())");
  EXPECT_TRUE(store.Admin().Run(reset)) << store.Admin().Error();
}

// A transaction pooler hands the server's session to another client once a
// transaction ends: the connection leaves nothing on it, however often it
// runs a statement, in a transaction of the peer's or alone. (The tool's
// tests through a pooler check the same of every command.)
TEST_F(PostgresConnectionTest, NothingOfThePeersStaysOnTheSessionBetweenItsStatements) {
  PostgresConnection connection;
  ASSERT_TRUE(connection.Open(store.Uri())) << connection.LastError();
  const std::string value = "op";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(connection.Execute("reading", "SELECT length($1::text)", {&value}))
        << connection.LastError();
    ASSERT_TRUE(connection.ExecuteScript("beginning", connection.BeginStatements() +
                                                          "; SELECT pg_advisory_xact_lock(7, 7)"))
        << connection.LastError();
    ASSERT_TRUE(connection.Execute("reading", "SELECT length($1::text)", {&value}))
        << connection.LastError();
    ASSERT_TRUE(PostgresConnection::Committed(connection.Execute("committing", "COMMIT")));
  }
  const PostgresConnection::Result left = connection.Execute(
      "reading",
      "SELECT (SELECT count(*) FROM pg_prepared_statements), current_setting('statement_timeout'),"
      " current_setting('lock_timeout'), current_setting('idle_in_transaction_session_timeout'),"
      " (SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid())");
  ASSERT_TRUE(left) << connection.LastError();
  EXPECT_EQ(PostgresConnection::Value(left, 0, 0), "0") << "statements left prepared";
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(PostgresConnection::Value(left, 0, i), "0") << i;
  EXPECT_EQ(PostgresConnection::Value(left, 0, 4), "0") << "an advisory lock outlived its run";
}

// A session that a LISTEN holds keeps the statements run alone on it: each
// is prepared once, by a name of its own, and run by that name after. What
// the server may refuse of a name (one taken already on a pooled session, a
// statement gone with a DISCARD, a plan of a table that changed) is no
// failure: the statement runs unnamed and leaves no error behind. A
// statement in a transaction, and every one after connecting again, stays
// unnamed.
TEST_F(PostgresConnectionTest, ASessionOfItsOwnKeepsItsStatementsAndRidesOutWhatBefallsThem) {
  ASSERT_TRUE(store.Admin().Run("CREATE TABLE kept_rows (a integer)")) << store.Admin().Error();
  ASSERT_TRUE(store.Admin().Run("INSERT INTO kept_rows VALUES (1)")) << store.Admin().Error();
  PostgresConnection connection;
  ASSERT_TRUE(connection.Open(store.Uri())) << connection.LastError();
  const char* const kCount =
      "SELECT count(*) FROM pg_prepared_statements WHERE statement = 'SELECT * FROM kept_rows'";
  const auto prepared = [&] {
    const PostgresConnection::Result count = connection.ExecuteScript("reading", kCount);
    return count ? PostgresConnection::Value(count, 0, 0) : connection.LastError();
  };
  const auto rows = [&](const char* what) {
    const PostgresConnection::Result result = connection.Execute("reading", "SELECT * FROM kept_rows");
    EXPECT_TRUE(result) << what << ": " << connection.LastError();
    EXPECT_TRUE(connection.LastError().empty()) << what << ": " << connection.LastError();
    EXPECT_TRUE(connection.LastSqlState().empty()) << what;
    return result ? PQnfields(result.get()) : -1;
  };

  rows("before the session is kept");
  EXPECT_EQ(prepared(), "0") << "prepared on a session that a pooler may hand on";
  connection.KeepStatements();
  // The name the first statement would get is taken already.
  ASSERT_TRUE(connection.ExecuteScript(
      "preparing", "PREPARE lc_" + std::to_string(::getpid()) + "_" +
                       std::to_string(connection.Generation()) + "_1 AS SELECT 1"))
      << connection.LastError();
  EXPECT_EQ(rows("a name taken"), 1);
  EXPECT_EQ(prepared(), "0");
  EXPECT_EQ(rows("prepared under the next name"), 1);
  EXPECT_EQ(rows("run by name"), 1);
  EXPECT_EQ(prepared(), "1");

  ASSERT_TRUE(connection.ExecuteScript("discarding", "DEALLOCATE ALL")) << connection.LastError();
  EXPECT_EQ(rows("gone with DEALLOCATE"), 1);
  EXPECT_EQ(rows("prepared again"), 1);
  EXPECT_EQ(prepared(), "1");

  ASSERT_TRUE(store.Admin().Run("ALTER TABLE kept_rows ADD COLUMN b integer"))
      << store.Admin().Error();
  EXPECT_EQ(rows("the table changed under the plan"), 2);
  EXPECT_EQ(rows("prepared for the new table"), 2);

  ASSERT_TRUE(connection.ExecuteScript("beginning", connection.BeginStatements()))
      << connection.LastError();
  const std::string value = "in a run";
  EXPECT_TRUE(connection.Execute("reading", "SELECT length($1::text)", {&value}));
  ASSERT_TRUE(PostgresConnection::Committed(connection.Execute("committing", "COMMIT")));
  const PostgresConnection::Result inRun = connection.ExecuteScript(
      "reading", "SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '%length%'");
  EXPECT_EQ(PostgresConnection::Value(inRun, 0, 0), "0") << "prepared inside a transaction";

  ASSERT_TRUE(connection.Reconnect()) << connection.LastError();
  rows("on the session made again");
  EXPECT_EQ(prepared(), "0") << "kept on a session nobody said was the client's";
  EXPECT_TRUE(store.Admin().Run("DROP TABLE kept_rows")) << store.Admin().Error();
}

// A run waiting for another connection's lock: the notice comes once after
// a second, the interrupt descriptor ends the wait at once, telling it apart
// from a failure, and the server stops waiting (the statement cancelled,
// the connection closed). While the descriptor stays readable nothing is
// sent; once the host has read it, the peer connects again and works.
TEST_F(PostgresConnectionTest, AnInterruptEndsALockWaitAtOnceAndIsToldApartFromAFailure) {
  PeerOf<PostgresDBManager> holder(store.Uri());
  PeerOf<PostgresDBManager> waiter(store.Uri());
  ASSERT_TRUE(holder.Opened() && waiter.Opened()) << holder.LastError() << waiter.LastError();
  PostgresConfigTable& a = holder.Concrete().Table();
  PostgresConfigTable& b = waiter.Concrete().Table();
  int interrupt[2];
  ASSERT_EQ(::pipe2(interrupt, O_CLOEXEC | O_NONBLOCK), 0);
  std::atomic<int> notices{0};
  b.SetInterruptDescriptor(interrupt[0]);
  b.SetLockWaitNotice([&] { ++notices; });
  const LocalConfigKey key = {"op", "site"};

  ASSERT_TRUE(b.BeginRun(key)) << b.LastError();
  ASSERT_TRUE(b.CommitRun()) << b.LastError();
  EXPECT_EQ(notices.load(), 0) << "a lock that comes at once is not told";

  ASSERT_TRUE(a.BeginRun(key)) << a.LastError();
  std::thread host([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(::write(interrupt[1], "x", 1), 1);
  });
  const auto started = Clock::now();
  EXPECT_FALSE(b.BeginRun(key));
  const auto took = Clock::now() - started;
  host.join();
  EXPECT_TRUE(b.Interrupted()) << b.LastError();
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(notices.load(), 1);
  EXPECT_FALSE(b.InRun());
  EXPECT_NE(b.LastError().find("interrupted"), std::string::npos) << b.LastError();
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Waiting() != "0" && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Waiting(), "0") << "the server still waits for the interrupted statement";

  std::string text;
  EXPECT_EQ(b.QueryConfig(key, text), -1) << "sent while the descriptor is readable";
  char byte;
  ASSERT_EQ(::read(interrupt[0], &byte, 1), 1);
  ASSERT_EQ(a.InsertConfig(key, "held"), 0) << a.LastError();
  ASSERT_TRUE(a.CommitRun()) << a.LastError();
  EXPECT_EQ(b.QueryConfig(key, text), 0) << b.LastError();
  EXPECT_EQ(text, "held");
  ::close(interrupt[0]);
  ::close(interrupt[1]);
}

// A lock that the server's timeout ends is a failure of the server's, not
// an interruption.
TEST_F(PostgresConnectionTest, ATimeoutOfTheServersIsNoInterruption) {
  PeerOf<PostgresDBManager> holder(store.Uri());
  PeerOf<PostgresDBManager> waiter(store.Uri(300));
  ASSERT_TRUE(holder.Opened() && waiter.Opened()) << holder.LastError() << waiter.LastError();
  int interrupt[2];
  ASSERT_EQ(::pipe2(interrupt, O_CLOEXEC | O_NONBLOCK), 0);
  PostgresConfigTable& b = waiter.Concrete().Table();
  b.SetInterruptDescriptor(interrupt[0]);
  ASSERT_TRUE(holder.Concrete().Table().BeginRun({"op", "site"}));
  EXPECT_FALSE(b.BeginRun({"op", "site"}));
  EXPECT_FALSE(b.Interrupted());
  EXPECT_NE(b.LastError().find("statement timeout"), std::string::npos) << b.LastError();
  ::close(interrupt[0]);
  ::close(interrupt[1]);
}

}  // namespace
