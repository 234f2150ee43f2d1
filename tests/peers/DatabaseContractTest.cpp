// The database contract: what the plugin and the hosts rely on from a
// "LocalDBManager" peer, one table of cases run against both peers, the
// SQLite file and the PostgreSQL database.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <tuple>

#include "ContractStores.h"

namespace {

std::string Query(ILocalConfigTable& table, const LocalConfigKey& key) {
  std::string text = "stale";
  EXPECT_EQ(table.QueryConfig(key, text), 0) << key.first;
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs `work` in `count` processes that start at the same moment; the exit
// status of each (a failing process says why on standard error).
std::vector<int> InProcesses(int count, const std::function<int(int)>& work) {
  int start[2];
  if (::pipe(start) != 0) return {};
  std::vector<pid_t> children;
  for (int p = 0; p < count; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      while (::read(start[0], &byte, 1) > 0) {
      }
      const int status = work(p);
      std::fflush(stderr);
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  std::vector<int> statuses;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 200);
  }
  return statuses;
}

#define OPEN_PEER(peer, ...)           \
  auto peer = store.Open(__VA_ARGS__); \
  ASSERT_TRUE(peer->Opened()) << peer->LastError();

void NothingStoredGivesAnEmptyText(ContractStore& store) {
  OPEN_PEER(peer);
  EXPECT_EQ(peer->Manager().GetResourceName(), "LocalDBManager");
  EXPECT_EQ(peer->Manager().GetPluginName(), "LocalDBManager");
  ASSERT_NE(peer->Table(), nullptr);
  EXPECT_EQ(Query(*peer->Table(), {"nobody", "localhost"}), "");
}

void InsertThenUpdateKeepsOneRowPerKeyAcrossReopening(ContractStore& store) {
  {
    OPEN_PEER(peer);
    ILocalConfigTable& table = *peer->Table();
    EXPECT_EQ(table.InsertConfig({"alice", "srv"}, "{ \"v\" : 1 }"), 0) << peer->LastError();
    EXPECT_EQ(table.UpdateConfig({"alice", "srv"}, "{ \"v\" : 2 }"), 0) << peer->LastError();
    EXPECT_EQ(table.InsertConfig({"alice", "other"}, "second server"), 0) << peer->LastError();
  }
  OPEN_PEER(reopened);
  EXPECT_EQ(Query(*reopened->Table(), {"alice", "srv"}), "{ \"v\" : 2 }");
  EXPECT_EQ(Query(*reopened->Table(), {"alice", "other"}), "second server");
  EXPECT_EQ(store.RowCount(), 2u);
}

// Another process may have written between a caller's query and its write.
void InsertOverAnExistingRowAndUpdateOfAMissingOneBothStore(ContractStore& store) {
  OPEN_PEER(peer);
  ILocalConfigTable& table = *peer->Table();
  EXPECT_EQ(table.UpdateConfig({"bob", "srv"}, "first"), 0) << peer->LastError();
  EXPECT_EQ(Query(table, {"bob", "srv"}), "first");
  EXPECT_EQ(table.InsertConfig({"bob", "srv"}, "second"), 0) << peer->LastError();
  EXPECT_EQ(Query(table, {"bob", "srv"}), "second");
  EXPECT_EQ(store.RowCount(), 1u);
}

// Keys and documents as outside input may make them. A SQLite file keeps
// any bytes; PostgreSQL text holds no NUL byte and only valid text of the
// database's encoding, so it refuses those with the reason and stores
// nothing of them.
void HostileKeysAndDocumentsAreKeptOrRefusedWithTheReason(ContractStore& store) {
  const std::string large(64 * 1024, 'x');
  const std::string nul("a\0b", 3);
  const struct {
    const char* what;
    LocalConfigKey key;
    std::string document;
    const char* postgresRefusal;  // null: kept
  } cases[] = {
      {"quotes", {"O'Brien \"the\" admin", "srv'; --"}, "it's \"quoted\"", nullptr},
      {"statement text",
       {"'); DROP TABLE local_config; --", "x"},
       "DROP TABLE local_config",
       nullptr},
      {"placeholders and quoting",
       {"$1 $$ \\x00 E'\\\\'", "?1 :name"},
       "$3; SELECT 1; $$",
       nullptr},
      {"percent signs", {"%s%n%d%%", "%x"}, "100% %s", nullptr},
      {"new lines", {"line\none", "\r\n"}, "a\nb\r\nc\n", nullptr},
      {"64 KiB", {large, large}, large + large, nullptr},
      {"UTF-8", {"\xe7\x94\xa8\xe6\x88\xb7", "\xc3\xa9t\xc3\xa9"}, "\xe2\x9c\x93", nullptr},
      {"empty texts", {"", ""}, "document of the empty key", nullptr},
      {"split differently 1", {"ab", "c"}, "ab|c", nullptr},
      {"split differently 2", {"a", "bc"}, "a|bc", nullptr},
      {"embedded NUL", {nul, nul}, nul, "NUL byte"},
      {"NUL in the document only", {"nul document", "srv"}, nul, "NUL byte"},
      {"bytes that are not UTF-8", {"\xff\xfe", "srv"}, "\xc3(", "invalid byte sequence"},
  };
  OPEN_PEER(peer);
  ILocalConfigTable& table = *peer->Table();
  std::size_t kept = 0;
  for (const auto& c : cases) {
    const bool refused = store.IsPostgres() && c.postgresRefusal;
    const int rc = table.InsertConfig(c.key, c.document);
    if (refused) {
      EXPECT_NE(rc, 0) << c.what;
      EXPECT_TRUE(Contains(peer->LastError(), c.postgresRefusal))
          << c.what << ": " << peer->LastError();
    } else {
      EXPECT_EQ(rc, 0) << c.what << ": " << peer->LastError();
      ++kept;
    }
  }
  for (const auto& c : cases) {
    if (store.IsPostgres() && c.postgresRefusal) continue;
    EXPECT_EQ(Query(table, c.key), c.document) << c.what;
    EXPECT_EQ(store.RawDocument(c.key), c.document) << c.what << ", read by another program";
  }
  std::string text;
  table.QueryConfig({std::string("a\0c", 3), "x"}, text);
  EXPECT_EQ(text, "") << "a key that only shares a prefix finds nothing";
  EXPECT_EQ(store.RowCount(), kept);
}

// The first logins of several workstations at once, on a store that does
// not exist yet: every one opens it, finds nothing and inserts.
void RacingFirstLoginsOnANewStoreAllStore(ContractStore& store) {
  constexpr int kProcesses = 8;
  const LocalConfigKey shared = {"operator", "site"};
  const std::vector<int> statuses = InProcesses(kProcesses, [&](int p) {
    auto peer = store.Open();
    if (!peer->Opened()) {
      std::fprintf(stderr, "open: %s\n", peer->LastError().c_str());
      return 100;
    }
    ILocalConfigTable& table = *peer->Table();
    const std::string document = "defaults stored by process " + std::to_string(p);
    std::string current;
    if (table.QueryConfig(shared, current) != 0) return 101;
    const int rc = current.empty() ? table.InsertConfig(shared, document)
                                   : table.UpdateConfig(shared, document);
    if (rc != 0 || table.InsertConfig({"own " + std::to_string(p), "site"}, document) != 0) {
      std::fprintf(stderr, "write: %s\n", peer->LastError().c_str());
      return 102;
    }
    return 0;
  });
  ASSERT_EQ(statuses.size(), static_cast<std::size_t>(kProcesses));
  for (int status : statuses) EXPECT_EQ(status, 0);
  EXPECT_EQ(store.RowCount(), static_cast<std::size_t>(kProcesses + 1));
  EXPECT_TRUE(Contains(store.RawDocument(shared), "defaults stored by process "));
}

// Several processes write to their own key and to a shared key many times
// over: every write succeeds and each key ends with its last document.
void ConcurrentWritersAllSucceedAndLoseNothing(ContractStore& store) {
  constexpr int kProcesses = 8;
  constexpr int kWrites = 40;
  { OPEN_PEER(created); }
  const std::vector<int> statuses = InProcesses(kProcesses, [&](int p) {
    int failures = 0;
    auto peer = store.Open();
    if (!peer->Opened()) return 100;
    ILocalConfigTable& table = *peer->Table();
    const std::string own = "user" + std::to_string(p);
    for (int i = 0; i < kWrites; ++i) {
      std::string current;
      if (table.QueryConfig({own, "srv"}, current) != 0) ++failures;
      const std::string next = own + " write " + std::to_string(i);
      const int rc = current.empty() ? table.InsertConfig({own, "srv"}, next)
                                     : table.UpdateConfig({own, "srv"}, next);
      if (rc != 0) ++failures;
      if (table.UpdateConfig({"shared", "srv"}, next) != 0) ++failures;
    }
    if (failures) std::fprintf(stderr, "last failure: %s\n", peer->LastError().c_str());
    return failures > 99 ? 99 : failures;
  });
  for (int status : statuses) EXPECT_EQ(status, 0) << "failed writes";
  OPEN_PEER(peer);
  for (int p = 0; p < kProcesses; ++p) {
    const std::string own = "user" + std::to_string(p);
    EXPECT_EQ(Query(*peer->Table(), {own, "srv"}), own + " write " + std::to_string(kWrites - 1));
  }
  EXPECT_TRUE(
      Contains(Query(*peer->Table(), {"shared", "srv"}), " write " + std::to_string(kWrites - 1)));
  EXPECT_EQ(store.RowCount(), static_cast<std::size_t>(kProcesses + 1));
  EXPECT_EQ(store.Soundness(), "ok");
}

void UnusableStoresAreRefusedWithTheReason(ContractStore& store) {
  for (const UnusableTarget& target : store.UnusableTargets()) {
    const std::string before = target.untouchedFile.empty() ? "" : ReadFile(target.untouchedFile);
    const auto started = std::chrono::steady_clock::now();
    auto peer = store.OpenAt(target.target);
    EXPECT_FALSE(peer->Opened()) << target.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15))
        << target.what << ": the refusal took too long";
    const std::string error = peer->LastError();
    EXPECT_TRUE(Contains(error, target.reason)) << target.what << ": " << error;
    for (const std::string& named : target.named) {
      EXPECT_TRUE(Contains(error, named)) << target.what << " names " << named << ": " << error;
    }
    for (const std::string& hidden : target.hidden) {
      EXPECT_FALSE(Contains(error, hidden)) << target.what << " shows a password: " << error;
    }
    EXPECT_EQ(peer->Table(), nullptr) << target.what;
    if (!target.untouchedFile.empty()) {
      EXPECT_EQ(ReadFile(target.untouchedFile), before) << target.what << " was changed";
    }
  }
}

void AWriteWaitsForAnotherConnectionsTransaction(ContractStore& store) {
  OPEN_PEER(peer);
  auto block = store.BlockWrites();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    block->Release();
  });
  EXPECT_EQ(peer->Table()->InsertConfig({"u", "s"}, "waited"), 0) << peer->LastError();
  release.join();
  EXPECT_EQ(Query(*peer->Table(), {"u", "s"}), "waited");
}

void AWriteBlockedPastTheTimeLimitFailsAndSaysWhy(ContractStore& store) {
  OPEN_PEER(peer, 100);
  ASSERT_EQ(peer->Table()->InsertConfig({"u", "s"}, "before"), 0) << peer->LastError();
  {
    auto block = store.BlockWrites();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(peer->Table()->UpdateConfig({"u", "s"}, "after"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(Contains(peer->LastError(), store.TimeoutReason())) << peer->LastError();
    block->Release();
  }
  EXPECT_EQ(Query(*peer->Table(), {"u", "s"}), "before");
  EXPECT_EQ(store.RawDocument({"u", "s"}), "before");
}

struct ContractCase {
  const char* name;
  void (*run)(ContractStore&);
};

void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.name; }

#define CONTRACT_CASE(function) \
  ContractCase { #function, &function }

const ContractCase kContract[] = {
    CONTRACT_CASE(NothingStoredGivesAnEmptyText),
    CONTRACT_CASE(InsertThenUpdateKeepsOneRowPerKeyAcrossReopening),
    CONTRACT_CASE(InsertOverAnExistingRowAndUpdateOfAMissingOneBothStore),
    CONTRACT_CASE(HostileKeysAndDocumentsAreKeptOrRefusedWithTheReason),
    CONTRACT_CASE(RacingFirstLoginsOnANewStoreAllStore),
    CONTRACT_CASE(ConcurrentWritersAllSucceedAndLoseNothing),
    CONTRACT_CASE(UnusableStoresAreRefusedWithTheReason),
    CONTRACT_CASE(AWriteWaitsForAnotherConnectionsTransaction),
    CONTRACT_CASE(AWriteBlockedPastTheTimeLimitFailsAndSaysWhy),
};

class DatabaseContract : public ::testing::TestWithParam<std::tuple<ContractCase, const char*>> {};

TEST_P(DatabaseContract, Holds) {
  const std::unique_ptr<ContractStore> store = MakeStore(std::get<1>(GetParam()));
  if (HasFailure()) return;
  std::get<0>(GetParam()).run(*store);
}

INSTANTIATE_TEST_SUITE_P(BothPeers, DatabaseContract,
                         ::testing::Combine(::testing::ValuesIn(kContract),
                                            ::testing::Values("Sqlite", "Postgres")),
                         [](const ::testing::TestParamInfo<DatabaseContract::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param);
                         });

}  // namespace
