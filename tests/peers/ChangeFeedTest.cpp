// The change feeds of both database peers: a store of the watched user's
// settings by another connection is reported, nothing else is, and a wait
// ends when it is interrupted. A PostgreSQL feed that loses its server says
// so, connects again by itself and says when it is back, and fails only
// where connecting again cannot mend it; one that shares its table's
// connection keeps one backend with it, and a store wakes only the feeds of
// its key.
#include <poll.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "ContractStores.h"

namespace {

using LocalDBLogical::ConfigChangeFeed;
using LocalDBLogical::PostgresChangeFeed;
using Wake = ConfigChangeFeed::Wake;

const char* WakeName(Wake wake) {
  switch (wake) {
    case Wake::Changed:
      return "Changed";
    case Wake::TimedOut:
      return "TimedOut";
    case Wake::Interrupted:
      return "Interrupted";
    case Wake::Failed:
      return "Failed";
    case Wake::Lost:
      return "Lost";
    case Wake::Back:
      return "Back";
  }
  return "?";
}

// Waits until the feed has nothing more to tell; false if it keeps telling.
bool Drained(ConfigChangeFeed& feed) {
  for (int i = 0; i < 20; ++i) {
    if (feed.Wait(300) == Wake::TimedOut) return true;
  }
  return false;
}

class ChangeFeed : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    store = MakeStore(GetParam());
    if (HasFailure()) return;
    writer = store->Open();
    ASSERT_TRUE(writer->Opened()) << writer->LastError();
    ASSERT_EQ(writer->Table()->InsertConfig(watched, "first"), 0) << writer->LastError();
    feed = store->OpenFeed();
    ASSERT_TRUE(feed);
    ASSERT_TRUE(feed->Watch(watched)) << feed->LastError();
  }

  const LocalConfigKey watched = {"operator", "site"};
  std::unique_ptr<ContractStore> store;
  std::unique_ptr<OpenedPeer> writer;
  std::unique_ptr<ConfigChangeFeed> feed;
};

TEST_P(ChangeFeed, AStoreOfTheWatchedUserByAnotherConnectionIsReported) {
  EXPECT_STREQ(WakeName(feed->Wait(200)), "TimedOut") << "nothing stored since the watch began";
  ASSERT_EQ(writer->Table()->UpdateConfig(watched, "second"), 0) << writer->LastError();
  EXPECT_STREQ(WakeName(feed->Wait(10000)), "Changed") << feed->LastError();
  EXPECT_TRUE(Drained(*feed));

  // Many stores in a row: reported, at least once, and then quiet again.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(writer->Table()->UpdateConfig(watched, "burst " + std::to_string(i)), 0);
  }
  EXPECT_STREQ(WakeName(feed->Wait(10000)), "Changed") << feed->LastError();
  EXPECT_TRUE(Drained(*feed));
}

TEST_P(ChangeFeed, StoresOfOtherUsersAreNotReported) {
  for (const LocalConfigKey& other : std::vector<LocalConfigKey>{
           {"operator", "other site"}, {"operator2", "site"}, {"operato", "rsite"}}) {
    ASSERT_EQ(writer->Table()->InsertConfig(other, "not watched"), 0) << writer->LastError();
  }
  EXPECT_STREQ(WakeName(feed->Wait(500)), "TimedOut");
}

TEST_P(ChangeFeed, InterruptEndsAWaitFromAnotherThreadOrBeforeItBegins) {
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    feed->Interrupt();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_STREQ(WakeName(feed->Wait(-1)), "Interrupted");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  interrupter.join();

  feed->Interrupt();
  EXPECT_STREQ(WakeName(feed->Wait(-1)), "Interrupted");
  EXPECT_STREQ(WakeName(feed->Wait(100)), "TimedOut") << "one interruption ends one wait";

  // A descriptor of the caller's (a signalfd) ends the wait once readable.
  int caller[2];
  ASSERT_EQ(::pipe(caller), 0);
  EXPECT_STREQ(WakeName(feed->Wait(100, caller[0])), "TimedOut");
  ASSERT_EQ(::write(caller[1], "s", 1), 1);
  EXPECT_STREQ(WakeName(feed->Wait(-1, caller[0])), "Interrupted");
  ::close(caller[0]);
  ::close(caller[1]);
}

INSTANTIATE_TEST_SUITE_P(BothPeers, ChangeFeed, ::testing::Values("Sqlite", "Postgres"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A store inside a run (BeginRun, under the run's lock) is heard of when the run commits, and
// never when it is rolled back.
TEST(PostgresChangeFeed, AStoreIsReportedWhenItsRunCommits) {
  PostgresStore store;
  PeerOf<LocalDBLogical::PostgresDBManager> writer(store.Uri());
  ASSERT_TRUE(writer.Opened()) << writer.LastError();
  auto feed = store.OpenFeed();
  ASSERT_TRUE(feed && feed->Watch({"op", "site"})) << (feed ? feed->LastError() : "");
  auto& table = writer.Concrete().Table();

  ASSERT_TRUE(table.BeginRun({"op", "site"})) << table.LastError();
  ASSERT_EQ(table.InsertConfig({"op", "site"}, "rolled back"), 0);
  table.EndRun();
  EXPECT_STREQ(WakeName(feed->Wait(300)), "TimedOut");

  ASSERT_TRUE(table.BeginRun({"op", "site"})) << table.LastError();
  ASSERT_EQ(table.InsertConfig({"op", "site"}, "defaults"), 0);
  ASSERT_EQ(table.UpdateConfig({"op", "site"}, "changed"), 0);
  EXPECT_STREQ(WakeName(feed->Wait(300)), "TimedOut") << "not before the commit";
  ASSERT_TRUE(table.CommitRun()) << table.LastError();
  EXPECT_STREQ(WakeName(feed->Wait(10000)), "Changed");
  EXPECT_TRUE(Drained(*feed));
}

// A server of the test's own (it is stopped and started), with a role that
// the writer and the feed both connect as, and an administrator's session.
class OwnServer {
 public:
  OwnServer() {
    EXPECT_TRUE(server.Ready()) << server.Error();
    database = server.CreateDatabase();
    EXPECT_TRUE(server.CreateRole(database, kRole, kPassword, true)) << server.Error();
  }
  std::string RoleUri() const { return server.Uri(database, kRole, kPassword); }
  // Ends the role's sessions, as an administrator's pg_terminate_backend.
  void EndSessions() {
    SqlSession admin(server.Uri("postgres"));
    EXPECT_TRUE(admin.Run(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = $1::text",
        {kRole}))
        << admin.Error();
  }
  std::string ServerNamed() const {
    return "PostgreSQL server at host '" + server.SocketDirectory() + "'";
  }

  static constexpr const char* kRole = "feed_role";
  static constexpr const char* kPassword = "Feed-pw-7";
  PrivateServer server;
  std::string database;
};

// Waits for the next answer other than TimedOut, up to about 60 s.
Wake NextWake(ConfigChangeFeed& feed) {
  for (int i = 0; i < 60; ++i) {
    const Wake wake = feed.Wait(1000);
    if (wake != Wake::TimedOut) return wake;
  }
  return Wake::TimedOut;
}

TEST(PostgresChangeFeed, SaysLostThenBackAfterARestartOrAnEndedSessionAndHearsStoresAgain) {
  OwnServer own;
  ASSERT_FALSE(HasFailure());
  PeerOf<LocalDBLogical::PostgresDBManager> writer(own.RoleUri());
  ASSERT_TRUE(writer.Opened()) << writer.LastError();
  PostgresChangeFeed feed;
  ASSERT_TRUE(feed.Open(own.RoleUri())) << feed.LastError();
  ASSERT_TRUE(feed.Watch({"op", "site"})) << feed.LastError();

  struct Outage {
    const char* what;
    std::function<void()> cause;
    // Run once the feed has said Lost; ends with the server serving.
    std::function<void()> whileAway;
  };
  const std::vector<Outage> outages = {
      {"fast restart", [&] { ASSERT_TRUE(own.server.Restart()) << own.server.Error(); }, [] {}},
      {"session ended", [&] { own.EndSessions(); }, [] {}},
      {"stopped, then started while the feed waits",
       [&] { ASSERT_TRUE(own.server.Stop()) << own.server.Error(); },
       [&] {
         // Away: waits end on time, and Interrupt ends one at once.
         EXPECT_STREQ(WakeName(feed.Wait(700)), "TimedOut") << feed.LastError();
         std::thread interrupter([&] {
           std::this_thread::sleep_for(std::chrono::milliseconds(200));
           feed.Interrupt();
         });
         const auto started = std::chrono::steady_clock::now();
         EXPECT_STREQ(WakeName(feed.Wait(-1)), "Interrupted");
         EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
         interrupter.join();
         ASSERT_TRUE(own.server.Start()) << own.server.Error();
       }},
  };
  int round = 0;
  for (const Outage& outage : outages) {
    SCOPED_TRACE(outage.what);
    outage.cause();
    ASSERT_STREQ(WakeName(NextWake(feed)), "Lost") << feed.LastError();
    EXPECT_NE(feed.LastError().find("lost the connection to " + own.ServerNamed()),
              std::string::npos)
        << feed.LastError();
    EXPECT_EQ(feed.LastError().find(OwnServer::kPassword), std::string::npos);
    outage.whileAway();
    ASSERT_STREQ(WakeName(NextWake(feed)), "Back") << feed.LastError();
    // The writer's own connection went too; its next store connects again.
    ASSERT_EQ(writer.Table()->UpdateConfig({"op", "site"}, "round " + std::to_string(++round)), 0)
        << writer.LastError();
    EXPECT_STREQ(WakeName(feed.Wait(10000)), "Changed") << feed.LastError();
    EXPECT_TRUE(Drained(feed));
  }
}

// A host that starts during an outage gets a feed that starts away: it
// watches the key once the server answers, and hears its stores.
TEST(PostgresChangeFeed, OpenedWhileTheServerIsDownStartsAwayAndWatchesOnceItIsBack) {
  OwnServer own;
  ASSERT_FALSE(HasFailure());
  PeerOf<LocalDBLogical::PostgresDBManager> writer(own.RoleUri());
  ASSERT_TRUE(writer.Opened()) << writer.LastError();
  ASSERT_TRUE(own.server.Stop()) << own.server.Error();
  PostgresChangeFeed feed;
  ASSERT_TRUE(feed.Open(own.RoleUri())) << feed.LastError();
  ASSERT_TRUE(feed.Watch({"op", "site"})) << feed.LastError();
  ASSERT_STREQ(WakeName(feed.Wait(1000)), "Lost");
  EXPECT_NE(feed.LastError().find("cannot connect to " + own.ServerNamed()), std::string::npos)
      << feed.LastError();
  EXPECT_EQ(feed.LastError().find(OwnServer::kPassword), std::string::npos);
  ASSERT_TRUE(own.server.Start()) << own.server.Error();
  ASSERT_STREQ(WakeName(NextWake(feed)), "Back") << feed.LastError();
  ASSERT_EQ(writer.Table()->UpdateConfig({"op", "site"}, "after the outage"), 0)
      << writer.LastError();
  EXPECT_STREQ(WakeName(feed.Wait(10000)), "Changed") << feed.LastError();
  // A store of another key is not this feed's.
  ASSERT_EQ(writer.Table()->UpdateConfig({"other", "site"}, "elsewhere"), 0);
  EXPECT_TRUE(Drained(feed));
}

TEST(PostgresChangeFeed, FailsWhereConnectingAgainCannotMendIt) {
  struct Case {
    const char* what;
    // Run by an administrator on the feed's database ("postgres" when
    // empty), before the role's sessions end.
    const char* database;
    const char* sql;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"password changed", "postgres", "ALTER ROLE feed_role PASSWORD 'changed-pw-9'",
       "password authentication failed"},
      {"database dropped", "postgres", "DROP DATABASE %s WITH (FORCE)", "does not exist"},
      {"tables dropped", "", "DROP TABLE local_config, local_config_schema", "no settings table"},
      {"newer schema", "", "UPDATE local_config_schema SET version = 99",
       "newer than this program knows"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    OwnServer own;
    ASSERT_FALSE(HasFailure());
    {
      PeerOf<LocalDBLogical::PostgresDBManager> writer(own.RoleUri());
      ASSERT_TRUE(writer.Opened()) << writer.LastError();
    }
    PostgresChangeFeed feed;
    ASSERT_TRUE(feed.Open(own.RoleUri())) << feed.LastError();
    ASSERT_TRUE(feed.Watch({"op", "site"})) << feed.LastError();
    std::string sql = test.sql;
    const std::size_t name = sql.find("%s");
    if (name != std::string::npos) sql.replace(name, 2, own.database);
    SqlSession admin(own.server.Uri(*test.database ? test.database : own.database));
    ASSERT_TRUE(admin.Run(sql)) << admin.Error();
    own.EndSessions();
    ASSERT_STREQ(WakeName(NextWake(feed)), "Lost") << feed.LastError();
    ASSERT_STREQ(WakeName(NextWake(feed)), "Failed") << feed.LastError();
    EXPECT_NE(feed.LastError().find(test.reason), std::string::npos) << feed.LastError();
    EXPECT_NE(feed.LastError().find(own.ServerNamed()), std::string::npos) << feed.LastError();
    EXPECT_EQ(feed.LastError().find(OwnServer::kPassword), std::string::npos);
    EXPECT_STREQ(WakeName(feed.Wait(100)), "Failed") << "a broken feed stays broken";
  }
}

// A feed that shares its table's connection (as a workstation's host does,
// one backend per process): a notice that the table's statement read in
// before the Wait began is not left waiting in libpq.
TEST(PostgresChangeFeed, ASharedFeedTakesTheNoticesThatTheTablesStatementsReadIn) {
  PostgresStore store;
  PeerOf<LocalDBLogical::PostgresDBManager> host(store.Uri());
  PeerOf<LocalDBLogical::PostgresDBManager> writer(store.Uri());
  ASSERT_TRUE(host.Opened() && writer.Opened()) << host.LastError() << writer.LastError();
  PostgresChangeFeed feed;
  ASSERT_TRUE(feed.Open(host.Concrete().Table())) << feed.LastError();
  ASSERT_TRUE(feed.Watch({"op", "site"})) << feed.LastError();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(writer.Table()->UpdateConfig({"op", "site"}, "round " + std::to_string(round)), 0)
        << writer.LastError();
    // The notice is on the host's socket by now; the table's query reads it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string text;
    ASSERT_EQ(host.Table()->QueryConfig({"other", "site"}, text), 0) << host.LastError();
    EXPECT_STREQ(WakeName(feed.Wait(3000)), "Changed") << feed.LastError();
    EXPECT_TRUE(Drained(feed));
  }
}

// Each key has a channel of its own: a store wakes the backends and the
// hosts that watch its key, and nobody else (not a feed of an older build
// either, which listened on the one channel of every key).
TEST(PostgresChangeFeed, AStoreWakesOnlyTheFeedsOfItsKey) {
  PostgresStore store;
  PeerOf<LocalDBLogical::PostgresDBManager> host(store.Uri());
  PeerOf<LocalDBLogical::PostgresDBManager> writer(store.Uri());
  ASSERT_TRUE(host.Opened() && writer.Opened()) << host.LastError() << writer.LastError();
  const LocalConfigKey userA = {"user a", "site"};
  const LocalConfigKey userB = {"user b", "site"};
  ASSERT_EQ(writer.Table()->InsertConfig(userA, "a"), 0) << writer.LastError();
  ASSERT_EQ(writer.Table()->InsertConfig(userB, "b"), 0) << writer.LastError();
  LocalDBLogical::PostgresConfigTable& table = host.Concrete().Table();
  PostgresChangeFeed feed;
  ASSERT_TRUE(feed.Open(table)) << feed.LastError();
  ASSERT_TRUE(feed.Watch(userB)) << feed.LastError();
  ASSERT_TRUE(feed.Watch(userA)) << feed.LastError() << " (watching another key instead)";
  EXPECT_TRUE(Drained(feed));

  // Another program of the site listens as the README says, and one of an
  // older build on the channel of every key.
  const std::string channelA =
      store.Admin().Value("SELECT 'local_config_' || md5(length($1::text)::text || ':' ||"
                          " $1::text || $2::text)",
                          {userA.first, userA.second});
  ASSERT_EQ(channelA.size(), 45u);
  PGconn* listener = PQconnectdb(store.Uri().c_str());
  ASSERT_EQ(PQstatus(listener), CONNECTION_OK) << PQerrorMessage(listener);
  PQclear(PQexec(listener, ("LISTEN \"" + channelA + "\"; LISTEN local_config").c_str()));
  const auto heard = [&](int waitMs) {
    std::vector<std::string> notices;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {PQsocket(listener), POLLIN, 0};
      ::poll(&ready, 1, 50);
      PQconsumeInput(listener);
      while (PGnotify* notice = PQnotifies(listener)) {
        notices.push_back(std::string(notice->relname) + " " + notice->extra);
        PQfreemem(notice);
      }
    }
    return notices;
  };
  // Whether the host's own socket was woken at all within `waitMs`.
  const auto socketWoken = [&](int waitMs) {
    pollfd ready = {PQsocket(table.Connection().Handle()), POLLIN, 0};
    return ::poll(&ready, 1, waitMs) > 0;
  };

  ASSERT_EQ(writer.Table()->UpdateConfig(userB, "b2"), 0) << writer.LastError();
  EXPECT_FALSE(socketWoken(500)) << "a store of user B reached the backend watching user A";
  EXPECT_STREQ(WakeName(feed.Wait(300)), "TimedOut") << feed.LastError();
  EXPECT_EQ(heard(200), std::vector<std::string>{});

  ASSERT_EQ(writer.Table()->UpdateConfig(userA, "a2"), 0) << writer.LastError();
  EXPECT_TRUE(socketWoken(10000));
  EXPECT_STREQ(WakeName(feed.Wait(10000)), "Changed") << feed.LastError();
  const std::vector<std::string> notices = heard(1000);
  ASSERT_EQ(notices.size(), 1u) << "none on the old channel, one on user A's";
  EXPECT_EQ(notices[0].rfind(channelA + " " + channelA.substr(13) + " 2", 0), 0u) << notices[0];
  PQfinish(listener);
}

// The workstation's one backend: the feed and the table share it, and
// whichever of the two finds it gone and connects again, the other goes
// on on the new one; the feed listens again there and tells of a change
// where one may have gone unheard.
TEST(PostgresChangeFeed, ASharedFeedAndItsTableKeepOneBackendAcrossRestarts) {
  OwnServer own;
  ASSERT_FALSE(HasFailure());
  PeerOf<LocalDBLogical::PostgresDBManager> host(own.RoleUri());
  // The administrator writes, so that the role's backends are the host's.
  PeerOf<LocalDBLogical::PostgresDBManager> writer(own.server.Uri(own.database));
  ASSERT_TRUE(host.Opened() && writer.Opened()) << host.LastError() << writer.LastError();
  PostgresChangeFeed feed;
  ASSERT_TRUE(feed.Open(host.Concrete().Table())) << feed.LastError();
  ASSERT_TRUE(feed.Watch({"op", "site"})) << feed.LastError();
  const auto backends = [&] {
    SqlSession admin(own.server.Uri("postgres"));
    return admin.Value("SELECT count(*) FROM pg_stat_activity WHERE usename = $1::text",
                       {OwnServer::kRole});
  };
  EXPECT_EQ(backends(), "1");

  struct Case {
    const char* what;
    // After the restart, until both are on the new connection.
    std::function<void()> comeBack;
  };
  const std::vector<Case> cases = {
      {"the table's statement connects first",
       [&] {
         std::string text;
         ASSERT_EQ(host.Table()->QueryConfig({"op", "site"}, text), 0) << host.LastError();
         // A store in between may have gone unheard: the feed says so.
         EXPECT_STREQ(WakeName(feed.Wait(3000)), "Changed") << feed.LastError();
       }},
      {"the feed connects first",
       [&] {
         ASSERT_STREQ(WakeName(NextWake(feed)), "Lost") << feed.LastError();
         ASSERT_STREQ(WakeName(NextWake(feed)), "Back") << feed.LastError();
         std::string text;
         ASSERT_EQ(host.Table()->QueryConfig({"op", "site"}, text), 0) << host.LastError();
       }},
  };
  int round = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_TRUE(own.server.Restart()) << own.server.Error();
    test.comeBack();
    EXPECT_TRUE(Drained(feed));
    EXPECT_EQ(backends(), "1");
    ASSERT_EQ(writer.Table()->UpdateConfig({"op", "site"}, "round " + std::to_string(++round)), 0)
        << writer.LastError();
    EXPECT_STREQ(WakeName(feed.Wait(10000)), "Changed") << feed.LastError();
    EXPECT_TRUE(Drained(feed));
    ASSERT_EQ(host.Table()->UpdateConfig({"host", "site"}, "host " + std::to_string(round)), 0)
        << host.LastError();
    EXPECT_EQ(backends(), "1");
  }
}

}  // namespace
