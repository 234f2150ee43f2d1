// The tests' private PostgreSQL server leaves nothing behind, however the
// process that started it ends.
#include <PrivateServer.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

bool Answers(const std::string& folder) {
  const std::string conninfo =
      "host=" + folder + " dbname=postgres user=" + PrivateServer::kAdmin + " connect_timeout=2";
  return PQping(conninfo.c_str()) == PQPING_OK;
}

bool GoneWithin(const std::string& folder, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!std::filesystem::exists(folder)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(PrivateServer, StopsAndRemovesItsFolderWhenItsOwnerGoes) {
  std::string folder;
  {
    PrivateServer server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    folder = server.SocketDirectory();
    EXPECT_TRUE(Answers(folder));
    ASSERT_TRUE(server.Stop()) << server.Error();
    EXPECT_FALSE(Answers(folder));
    EXPECT_TRUE(std::filesystem::exists(folder)) << "the cluster is kept while stopped";
    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_TRUE(Answers(folder));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A test killed by its runner's time limit cannot clean up after itself.
TEST(PrivateServer, StopsAndRemovesItsFolderWhenItsOwnerIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    ::close(report[0]);
    PrivateServer server;
    const std::string line = (server.Ready() ? server.SocketDirectory() : "") + "\n";
    if (::write(report[1], line.data(), line.size()) < 0) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  std::string folder;
  char c;
  while (::read(report[0], &c, 1) == 1 && c != '\n') folder += c;
  ::close(report[0]);
  ::kill(owner, SIGKILL);
  int status = 0;
  ::waitpid(owner, &status, 0);
  ASSERT_FALSE(folder.empty()) << "the server did not start";
  EXPECT_TRUE(GoneWithin(folder, std::chrono::seconds(60))) << folder << " is still there";
  EXPECT_FALSE(Answers(folder));
}

}  // namespace
