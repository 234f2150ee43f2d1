// The change feeds of both database peers: a store of the watched user's
// settings by another connection is reported, nothing else is, and a wait
// ends when it is interrupted or the database goes away.
#include <chrono>
#include <thread>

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

// A store inside an exclusive run is heard of when the run commits, and
// never when it is rolled back.
TEST(PostgresChangeFeed, AStoreIsReportedWhenItsRunCommits) {
  PostgresStore store;
  PeerOf<LocalDBLogical::PostgresDBManager> writer(store.Uri());
  ASSERT_TRUE(writer.Opened()) << writer.LastError();
  auto feed = store.OpenFeed();
  ASSERT_TRUE(feed && feed->Watch({"op", "site"})) << (feed ? feed->LastError() : "");
  auto& table = writer.Concrete().Table();

  ASSERT_TRUE(table.BeginExclusive({"op", "site"})) << table.LastError();
  ASSERT_EQ(table.InsertConfig({"op", "site"}, "rolled back"), 0);
  table.Rollback();
  EXPECT_STREQ(WakeName(feed->Wait(300)), "TimedOut");

  ASSERT_TRUE(table.BeginExclusive({"op", "site"})) << table.LastError();
  ASSERT_EQ(table.InsertConfig({"op", "site"}, "defaults"), 0);
  ASSERT_EQ(table.UpdateConfig({"op", "site"}, "changed"), 0);
  EXPECT_STREQ(WakeName(feed->Wait(300)), "TimedOut") << "not before the commit";
  ASSERT_TRUE(table.Commit()) << table.LastError();
  EXPECT_STREQ(WakeName(feed->Wait(10000)), "Changed");
  EXPECT_TRUE(Drained(*feed));
}

TEST(PostgresChangeFeed, AWaitFailsNamingTheServerWhenTheServerStops) {
  PrivateServer server;
  ASSERT_TRUE(server.Ready()) << server.Error();
  const std::string database = server.CreateDatabase();
  PostgresChangeFeed feed;
  ASSERT_TRUE(feed.Open(server.Uri(database))) << feed.LastError();
  ASSERT_TRUE(feed.Watch({"op", "site"})) << feed.LastError();
  ASSERT_TRUE(server.Stop()) << server.Error();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_STREQ(WakeName(feed.Wait(-1)), "Failed");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_NE(feed.LastError().find("lost the connection to PostgreSQL server at host '" +
                                  server.SocketDirectory() + "'"),
            std::string::npos)
      << feed.LastError();
}

}  // namespace
