// Runs of the tool on a PostgreSQL database of the test's own, on the
// process's private server: the URI to give --db, a second data directory
// standing for a second workstation, and a look into what was stored.
#pragma once

#include <PrivateServer.h>
#include <SqlSession.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tool/ToolFixture.h"

class PostgresToolFixture : public ToolFixture {
 protected:
  PostgresToolFixture()
      : postgres(PrivateServer::Shared()), otherDataDir(scratch.File("workstation-2")) {}

  void SetUp() override {
    ASSERT_TRUE(postgres.Ready()) << "no private PostgreSQL server: " << postgres.Error();
    database = postgres.CreateDatabase();
    ASSERT_FALSE(database.empty()) << postgres.Error();
  }

  std::string Uri() const { return postgres.Uri(database); }

  // A run for the fixture's user on the database, from `workstation`'s data
  // directory (the fixture's own by default), as the workstation named
  // after that directory (the fixture's workstation for its own).
  std::vector<std::string> OnDatabase(const std::vector<std::string>& arguments,
                                      const std::string& workstation = std::string()) const {
    const std::string name = workstation.empty()
                                 ? this->workstation
                                 : std::filesystem::path(workstation).filename().string();
    std::vector<std::string> all = {
        "--db",          Uri(), "--data-dir", workstation.empty() ? dataDir : workstation,
        "--user",        user,  "--server",   server,
        "--workstation", name};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }
  ToolResult OnDb(const std::vector<std::string>& arguments,
                  const std::string& workstation = std::string()) {
    return RunTool(OnDatabase(arguments, workstation), io);
  }

  // The stored document text of the fixture's user, read as psql reads it,
  // as the fixture's workstation reads it (see AsWorkstation).
  std::string StoredText() { return AsWorkstation(RawStoredText(), workstation); }
  std::string RawStoredText() {
    return SqlSession(Uri()).Value(
        "SELECT document FROM local_config WHERE key_first = $1 AND key_second = $2",
        {user, server});
  }
  Json::Value StoredJson() {
    Json::Value root;
    EXPECT_TRUE(ParseJson(StoredText(), root));
    return root;
  }

  // A run's arguments from a command and a workstation's data directory.
  using Runs = std::function<std::vector<std::string>(const std::vector<std::string>&,
                                                      const std::string&)>;
  // One process a field, all at once, the first half at this workstation
  // and the rest at the other, each setting its field `sets` times in a
  // row for the fixture's user through `runs`: every run succeeds, every
  // last value is kept, and every run stored once after the first login's
  // defaults.
  void ExpectRacingSetsKeepEveryChange(const std::vector<const char*>& fields, int sets,
                                       const Runs& runs) {
    const int count = static_cast<int>(fields.size());
    std::atomic<int> failures{0};
    std::vector<std::string> lastFailure(fields.size());
    std::vector<std::thread> processes;
    for (int p = 0; p < count; ++p) {
      processes.emplace_back([&, p] {
        const std::string workstation = p < count / 2 ? dataDir : otherDataDir;
        for (int i = 1; i <= sets; ++i) {
          const ToolResult result = RunTool(
              runs({"set", std::string(fields[p]) + "=" + std::to_string(100 * p + i)}, workstation),
              io);
          if (result.status != 0) {
            ++failures;
            lastFailure[p] = Describe(result);
          }
        }
      });
    }
    for (std::thread& process : processes) process.join();
    EXPECT_EQ(failures.load(), 0);
    for (const std::string& failure : lastFailure) EXPECT_EQ(failure, "");
    for (int p = 0; p < count; ++p) {
      const ToolResult result = RunTool(runs({"get", fields[p]}, p % 2 ? dataDir : otherDataDir), io);
      EXPECT_EQ(result.out, std::to_string(100 * p + sets) + "\n") << fields[p] << " lost";
    }
    EXPECT_EQ(SqlSession(Uri()).Value("SELECT revision FROM local_config"),
              std::to_string(1 + count * sets));
  }

  PrivateServer& postgres;
  std::string database;
  std::string otherDataDir;
};

// The same tests on either store, instantiated once for each with
// INSTANTIATE_FOR_BOTH_STORES: a SQLite file ("Sqlite") or a database on the
// private server ("Postgres"), which is made only for the latter.
class EitherStoreFixture : public PostgresToolFixture,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (IsPostgres()) PostgresToolFixture::SetUp();
  }
  bool IsPostgres() const { return std::string(GetParam()) == "Postgres"; }
};

#define INSTANTIATE_FOR_BOTH_STORES(suite)                                              \
  INSTANTIATE_TEST_SUITE_P(BothStores, suite, ::testing::Values("Sqlite", "Postgres"), \
                           [](const ::testing::TestParamInfo<const char*>& info) {     \
                             return std::string(info.param);                           \
                           })

// Waits until the file holds `text`; false after `limit`.
inline bool AppearsIn(const std::string& file, const std::string& text,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
