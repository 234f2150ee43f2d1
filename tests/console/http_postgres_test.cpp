// The console on a PostgreSQL database of a private server: each answer is
// a run on that database, which the children get from the console.
#include <PrivateServer.h>
#include <json/json.h>

#include "console/ConsoleFixture.h"

namespace {

class ConsolePostgresTest : public ConsoleFixture {
 protected:
  ConsolePostgresTest() : postgres(PrivateServer::Shared()) {}
  void SetUp() override {
    ASSERT_TRUE(postgres.Ready()) << "no private PostgreSQL server: " << postgres.Error();
    database = postgres.CreateDatabase();
    ASSERT_FALSE(database.empty()) << postgres.Error();
  }
  PrivateServer& postgres;
  std::string database;
};

TEST_F(ConsolePostgresTest, RunsEachAnswerOnTheDatabaseItWasGiven) {
  ASSERT_TRUE(Start({"--db", postgres.Uri(database)})) << Stderr();
  const std::string settings = "/api/users/alice/localhost/settings";
  HttpAnswer answer = Change(
      "PUT", settings, "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"x\"}]}");
  EXPECT_EQ(answer.status, 422) << answer.body;
  answer = Change("PUT", settings,
                  "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"9\"}]}");
  EXPECT_EQ(answer.status, 200) << answer.body;
  // What the run stored is on the database, for every run after it.
  answer = Send("GET", "/api/users");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_NE(answer.body.find("\"alice\""), std::string::npos) << answer.body;
  answer = Send("GET", "/api/users/alice/localhost/history");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_NE(answer.body.find("\"Video.PreviewWndSplitNum\""), std::string::npos) << answer.body;
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
