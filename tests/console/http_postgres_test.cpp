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
  const HttpAnswer answer =
      Change("PUT", "/api/users/alice/localhost/settings",
             "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"x\"}]}");
  EXPECT_EQ(answer.status, 422) << answer.body;
  // The children reached the database: the refused change was checked
  // after alice's first login stored her defaults there.
  if (ToolSpeaksJson()) {
    const HttpAnswer users = Send("GET", "/api/users");
    EXPECT_EQ(users.status, 200) << users.body;
    EXPECT_NE(users.body.find("\"alice\""), std::string::npos) << users.body;
  }
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
