// The database contract: what the plugin and the hosts rely on from a
// "LocalDBManager" peer, and what the tools rely on from its history, one
// table of cases run against both peers, the SQLite file and the PostgreSQL
// database.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <thread>
#include <tuple>

#include <json/json.h>

#include "JsonText.h"
#include "ContractStores.h"
#include "WriteRefusal.h"

namespace {

std::string Query(ILocalConfigTable& table, const LocalConfigKey& key) {
  std::string text = "stale";
  EXPECT_EQ(table.QueryConfig(key, text), 0) << key.first;
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const LocalConfigKey kAlice{"alice", "srv"};
const LocalConfigKey kBob{"bob", "srv"};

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
// not exist yet: every one opens it, finds nothing and inserts. An insert
// that finds another one's document stored since its query stores nothing
// and is told so; read again, the document is replaced as the caller decides.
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
    int rc = -1;
    for (int attempt = 0; rc != 0 && attempt < kProcesses; ++attempt) {
      const std::size_t changed = peer->ChangedSinceReadCount();
      std::string current;
      if (table.QueryConfig(shared, current) != 0) return 101;
      rc = current.empty() ? table.InsertConfig(shared, document)
                           : table.UpdateConfig(shared, document);
      if (rc != 0 && peer->ChangedSinceReadCount() != changed + 1) break;
    }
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

// A write that follows a query of the same key stores only over the
// document that query returned, so that a reader which stores now and then
// (a first login's defaults) never replaces what another connection stored
// meanwhile. Two connections, `a` and `b`, take turns on one key.
void AWriteAfterAQueryStoresOnlyOverTheDocumentItRead(ContractStore& store) {
  const LocalConfigKey other{"carol", "srv"};
  enum class Op { Query, Write, QueryOther, Hold, Release };
  struct Step {
    char peer;  // 'a' or 'b'
    Op op;
    std::string text;
    bool stored = true;  // for a write: stored, or refused as changed since read
  };
  const auto Q = [](char peer) { return Step{peer, Op::Query, "", true}; };
  const auto W = [](char peer, const std::string& text) {
    return Step{peer, Op::Write, text, true};
  };
  const auto Refused = [](char peer, const std::string& text) {
    return Step{peer, Op::Write, text, false};
  };
  const auto Hold = [](char peer) { return Step{peer, Op::Hold, "", true}; };
  const auto Release = [](char peer) { return Step{peer, Op::Release, "", true}; };
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::string stored;
    std::size_t revisions;
  } cases[] = {
      {"a write over the document its query returned stores", {W('b', "B"), Q('a'), W('a', "A")},
       "A", 2},
      {"a write without a query of the key stores over anything",
       {W('b', "B"), W('a', "A")}, "A", 2},
      {"a write over a document stored since its query is refused and stores nothing",
       {W('b', "B0"), Q('a'), W('b', "B1"), Refused('a', "A")}, "B1", 2},
      {"a first login's insert over another one's first login is refused",
       {Q('a'), Q('b'), W('b', "B"), Refused('a', "A")}, "B", 1},
      {"a refused write stays refused until the key is read again",
       {Q('a'), W('b', "B"), Refused('a', "A"), Refused('a', "A"), Q('a'), W('a', "A")}, "A", 2},
      {"writing the text that was stored meanwhile is no refusal",
       {Q('a'), W('b', "same"), W('a', "same")}, "same", 1},
      {"a query of another key does not stand for this key's",
       {Q('a'), W('b', "B"), Step{'a', Op::QueryOther, "", true}, Refused('a', "A")}, "B", 1},
      {"each write compares with the query just before it",
       {Q('a'), W('a', "A1"), W('b', "B"), Q('a'), W('a', "A2")}, "A2", 3},
      // A load reads, and the plugin queries again just before its store.
      {"while the first read is held, a write compares with the first query",
       {W('b', "B0"), Hold('a'), Q('a'), W('b', "B1"), Q('a'), Refused('a', "A"), Release('a')},
       "B1", 2},
      {"once released, a write compares with the query just before it again",
       {W('b', "B0"), Hold('a'), Q('a'), Release('a'), W('b', "B1"), Q('a'), W('a', "A")}, "A",
       3},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<ContractStore> own = MakeStore(store.Name());
    auto a = own->Open();
    auto b = own->Open();
    ASSERT_TRUE(a->Opened() && b->Opened()) << a->LastError() << b->LastError();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      OpenedPeer& peer = step.peer == 'a' ? *a : *b;
      const std::string where = std::string(c.what) + ", step " + std::to_string(i + 1);
      std::string text;
      if (step.op == Op::Query) {
        ASSERT_EQ(peer.Table()->QueryConfig(kAlice, text), 0) << where;
        continue;
      }
      if (step.op == Op::Hold || step.op == Op::Release) {
        peer.HoldFirstRead(step.op == Op::Hold);
        continue;
      }
      if (step.op == Op::QueryOther) {
        ASSERT_EQ(peer.Table()->QueryConfig(other, text), 0) << where;
        continue;
      }
      const std::size_t changed = peer.ChangedSinceReadCount();
      const int rc = peer.Table()->UpdateConfig(kAlice, step.text);
      EXPECT_EQ(rc == 0, step.stored) << where << ": " << peer.LastError();
      EXPECT_EQ(peer.ChangedSinceReadCount(), changed + (step.stored ? 0 : 1)) << where;
      if (!step.stored) {
        EXPECT_TRUE(Contains(peer.LastError(), LocalDBLogical::kChangedSinceRead))
            << where << ": " << peer.LastError();
      }
    }
    EXPECT_EQ(own->RawDocument(kAlice), c.stored) << c.what;
    std::vector<LocalDBLogical::ConfigRevision> revisions;
    ASSERT_EQ(a->History()->ListRevisions(kAlice, revisions), 0) << c.what;
    EXPECT_EQ(revisions.size(), c.revisions) << c.what << ": a refused write keeps no revision";
  }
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
  // Every write to the shared key changed its text, so each is a revision:
  // the newest number counts them all, and the newest ones are kept.
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(peer->History()->ListRevisions({"shared", "srv"}, revisions), 0);
  ASSERT_EQ(revisions.size(), static_cast<std::size_t>(ILocalConfigHistory::kDefaultKeep + 1));
  EXPECT_EQ(revisions.front().number, kProcesses * kWrites);
  for (std::size_t i = 1; i < revisions.size(); ++i) {
    EXPECT_EQ(revisions[i].number, revisions[i - 1].number - 1) << "no revision missing";
  }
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
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(peer->History()->ListRevisions({"u", "s"}, revisions), 0);
  EXPECT_EQ(revisions.size(), 1u) << "a write that failed left no revision";
}

// ---- The history of a key's documents.

// One step of a history case: a write (an insert when `insert`), or a new
// number of revisions kept when `keep` is not negative.
struct HistoryStep {
  LocalConfigKey key;
  std::string text;
  bool insert = false;
  std::int64_t keep = -1;
};

HistoryStep Write(const std::string& text, const LocalConfigKey& key = kAlice) {
  return {key, text};
}
HistoryStep Insert(const std::string& text) { return {kAlice, text, true}; }
HistoryStep Keep(std::int64_t keep) { return {{}, "", false, keep}; }

// A revision as a case expects it, newest first.
struct ExpectedRevision {
  std::int64_t number;
  std::string text;
};

void ExpectHistory(OpenedPeer& peer, const LocalConfigKey& key,
                   const std::vector<ExpectedRevision>& expected, const std::string& what) {
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(peer.History()->ListRevisions(key, revisions), 0) << peer.History()->LastError();
  ASSERT_EQ(revisions.size(), expected.size()) << what << ", key " << key.first;
  static const std::regex iso("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const LocalDBLogical::ConfigRevision& revision = revisions[i];
    EXPECT_EQ(revision.number, expected[i].number) << what << ", entry " << i;
    EXPECT_EQ(revision.current, i == 0) << what << ", entry " << i;
    EXPECT_EQ(revision.size, expected[i].text.size()) << what << ": the size in bytes";
    EXPECT_TRUE(std::regex_match(revision.storedAt, iso)) << what << ": " << revision.storedAt;
    std::string text = "stale";
    EXPECT_EQ(peer.History()->QueryRevision(key, revision.number, text), 0) << what;
    EXPECT_EQ(text, expected[i].text) << what << ", revision " << revision.number;
  }
  EXPECT_EQ(Query(*peer.Table(), key), expected.empty() ? std::string() : expected.front().text)
      << what << ": the newest revision is the stored document";
}

void EveryWriteKeepsTheDocumentItReplacesUpToTheNumberKept(ContractStore& store) {
  const std::string utf8 = "\xe7\x94\xa8\xe6\x88\xb7 \xe2\x9c\x93";
  const std::string hostile = "it's \"quoted\"; DROP TABLE local_config_revision; --";
  const struct {
    const char* what;
    std::vector<HistoryStep> steps;
    std::vector<ExpectedRevision> alice;
    std::vector<ExpectedRevision> bob;
  } cases[] = {
      {"the first write is revision 1", {Write("A")}, {{1, "A"}}, {}},
      {"every write keeps the document it replaces",
       {Write("A"), Write("B"), Write("C")},
       {{3, "C"}, {2, "B"}, {1, "A"}},
       {}},
      {"writing the stored text again adds no revision",
       {Write("A"), Write("A"), Write("B"), Write("B")},
       {{2, "B"}, {1, "A"}},
       {}},
      {"an insert over a stored document keeps it too",
       {Insert("A"), Insert("B")},
       {{2, "B"}, {1, "A"}},
       {}},
      {"each key counts its own revisions",
       {Write("A"), Write("X", kBob), Write("B"), Write("Y", kBob), Write("C")},
       {{3, "C"}, {2, "B"}, {1, "A"}},
       {{2, "Y"}, {1, "X"}}},
      {"only the newest revisions are kept besides the current one",
       {Keep(2), Write("A"), Write("B"), Write("C"), Write("D"), Write("E")},
       {{5, "E"}, {4, "D"}, {3, "C"}},
       {}},
      {"a smaller number kept drops the older revisions of every key at once",
       {Write("A"), Write("B"), Write("C"), Write("D"), Write("X", kBob), Write("Y", kBob),
        Keep(1)},
       {{4, "D"}, {3, "C"}},
       {{2, "Y"}, {1, "X"}}},
      {"keeping none leaves the current document alone",
       {Write("A"), Write("B"), Keep(0), Write("C")},
       {{3, "C"}},
       {}},
      {"a larger number kept keeps more from then on",
       {Keep(1), Write("A"), Write("B"), Write("C"), Keep(3), Write("D"), Write("E")},
       {{5, "E"}, {4, "D"}, {3, "C"}, {2, "B"}},
       {}},
      {"revisions are counted on past the ones dropped",
       {Keep(0), Write("A"), Write("B"), Keep(5), Write("C")},
       {{3, "C"}, {2, "B"}},
       {}},
      {"texts are kept as they were",
       {Write(utf8), Write(hostile), Write("%s%n$1")},
       {{3, "%s%n$1"}, {2, hostile}, {1, utf8}},
       {}},
  };
  for (const auto& c : cases) {
    // Each case on a store of its own: the number kept is the store's.
    const std::unique_ptr<ContractStore> own = MakeStore(store.Name());
    auto peer = own->Open();
    ASSERT_TRUE(peer->Opened()) << peer->LastError();
    for (const HistoryStep& step : c.steps) {
      if (step.keep >= 0) {
        ASSERT_EQ(peer->History()->SetHistoryKeep(step.keep), 0) << peer->History()->LastError();
      } else if (step.insert) {
        ASSERT_EQ(peer->Table()->InsertConfig(step.key, step.text), 0) << peer->LastError();
      } else {
        ASSERT_EQ(peer->Table()->UpdateConfig(step.key, step.text), 0) << peer->LastError();
      }
    }
    ExpectHistory(*peer, kAlice, c.alice, c.what);
    ExpectHistory(*peer, kBob, c.bob, c.what);
    auto reopened = own->Open();
    ASSERT_TRUE(reopened->Opened()) << reopened->LastError();
    ExpectHistory(*reopened, kAlice, c.alice, std::string(c.what) + " (reopened)");
  }
}

void TheNumberKeptIsASettingOfTheStore(ContractStore& store) {
  {
    OPEN_PEER(peer);
    std::int64_t keep = -1;
    ASSERT_EQ(peer->History()->QueryHistoryKeep(keep), 0);
    EXPECT_EQ(keep, 100) << "the default";
    ASSERT_EQ(peer->History()->SetHistoryKeep(7), 0) << peer->History()->LastError();
  }
  OPEN_PEER(peer);
  std::int64_t keep = -1;
  ASSERT_EQ(peer->History()->QueryHistoryKeep(keep), 0);
  EXPECT_EQ(keep, 7) << "seen by the next connection";
  EXPECT_NE(peer->History()->SetHistoryKeep(-1), 0);
  EXPECT_FALSE(peer->History()->LastError().empty());
  ASSERT_EQ(peer->History()->QueryHistoryKeep(keep), 0);
  EXPECT_EQ(keep, 7) << "a refused setting changes nothing";
}

void RevisionsOutsideTheHistoryAreNotFound(ContractStore& store) {
  OPEN_PEER(peer);
  ILocalConfigHistory& history = *peer->History();
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(history.ListRevisions(kAlice, revisions), 0);
  EXPECT_TRUE(revisions.empty()) << "nothing stored, no history";
  ASSERT_EQ(history.SetHistoryKeep(1), 0);
  for (const char* text : {"A", "B", "C"}) ASSERT_EQ(peer->Table()->UpdateConfig(kAlice, text), 0);
  for (const std::int64_t number : {0, 1, 4, -3}) {
    std::string text = "stale";
    EXPECT_EQ(history.QueryRevision(kAlice, number, text), 1) << number;
    EXPECT_EQ(text, "") << number;
  }
  std::string text;
  EXPECT_EQ(history.QueryRevision(kBob, 3, text), 1) << "another key's number";
}

void ARevisionIsStampedWithTheTimeOfItsWrite(ContractStore& store) {
  OPEN_PEER(peer);
  // std::time may read a clock that lags the server's by a few milliseconds
  // (the coarse clock), enough to fall into the previous second.
  const auto stamp = [] {
    const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char text[32];
    std::tm parts{};
    gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text);
  };
  const std::string before = stamp();
  ASSERT_EQ(peer->Table()->UpdateConfig(kAlice, "A"), 0);
  ASSERT_EQ(peer->Table()->UpdateConfig(kAlice, "B"), 0);
  const std::string after = stamp();
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(peer->History()->ListRevisions(kAlice, revisions), 0);
  ASSERT_EQ(revisions.size(), 2u);
  // ISO 8601 texts of one form sort as the times they stand for.
  for (const auto& revision : revisions) {
    EXPECT_LE(before, revision.storedAt);
    EXPECT_LE(revision.storedAt, after);
  }
}

// A document changed past the peer (an administrator's UPDATE of the row)
// is a revision of its own, of unknown time: the one it replaced keeps its
// number and time, and the next write keeps the edited one.
void AnEditByHandIsARevisionOfItsOwnOfUnknownTime(ContractStore& store) {
  OPEN_PEER(peer);
  ILocalConfigHistory& history = *peer->History();
  ASSERT_EQ(peer->Table()->UpdateConfig(kAlice, "A"), 0) << peer->LastError();
  ASSERT_EQ(peer->Table()->UpdateConfig(kAlice, "B"), 0) << peer->LastError();
  std::vector<LocalDBLogical::ConfigRevision> before;
  ASSERT_EQ(history.ListRevisions(kAlice, before), 0) << history.LastError();
  ASSERT_EQ(before.size(), 2u);
  const struct {
    const char* what;
    std::vector<ExpectedRevision> expected;
  } stages[] = {
      {"after the edit", {{3, "edited by hand"}, {2, "B"}, {1, "A"}}},
      {"after the next write", {{4, "C"}, {3, "edited by hand"}, {2, "B"}, {1, "A"}}},
  };
  for (const auto& stage : stages) {
    if (&stage == &stages[0]) {
      store.EditByHand(kAlice, "edited by hand");
    } else {
      ASSERT_EQ(peer->Table()->UpdateConfig(kAlice, "C"), 0) << peer->LastError();
    }
    std::vector<LocalDBLogical::ConfigRevision> revisions;
    ASSERT_EQ(history.ListRevisions(kAlice, revisions), 0) << history.LastError();
    ASSERT_EQ(revisions.size(), stage.expected.size()) << stage.what;
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      const ExpectedRevision& expected = stage.expected[i];
      EXPECT_EQ(revisions[i].number, expected.number) << stage.what << ", entry " << i;
      EXPECT_EQ(revisions[i].current, i == 0) << stage.what << ", entry " << i;
      EXPECT_EQ(revisions[i].size, expected.text.size()) << stage.what << ", entry " << i;
      std::string text;
      EXPECT_EQ(history.QueryRevision(kAlice, expected.number, text), 0) << stage.what;
      EXPECT_EQ(text, expected.text) << stage.what << ", revision " << expected.number;
      const bool byHand = expected.text == "edited by hand";
      EXPECT_EQ(revisions[i].storedAt.empty(), byHand)
          << stage.what << ", revision " << expected.number << ": " << revisions[i].storedAt;
    }
    // The revisions written by the peer keep their times.
    EXPECT_EQ(revisions[revisions.size() - 2].storedAt, before[0].storedAt) << stage.what;
    EXPECT_EQ(revisions.back().storedAt, before[1].storedAt) << stage.what;
  }
}

// Every revision keeps who stored it, in the write's own transaction: this
// process's user, the workstation the host named, the program the host
// named and, on PostgreSQL, the session's role. A text already stored is no
// new revision and changes no author; a document edited past the peer is
// of unknown author, and the one it replaced keeps its own.
void EachRevisionKeepsWhoStoredIt(ContractStore& store) {
  OPEN_PEER(first);
  first->SetProgram("contract host 2.1");
  first->Workstation().SetWorkstation("ws-7");
  OPEN_PEER(second);
  second->Workstation().SetWorkstation("ws-8");
  ASSERT_EQ(first->Table()->UpdateConfig(kAlice, "A"), 0) << first->LastError();
  ASSERT_EQ(second->Table()->UpdateConfig(kAlice, "B"), 0) << second->LastError();
  ASSERT_EQ(first->Table()->UpdateConfig(kAlice, "B"), 0) << first->LastError();
  store.EditByHand(kAlice, "by hand");
  ASSERT_EQ(first->Table()->UpdateConfig(kAlice, "C"), 0) << first->LastError();

  const std::string user = LocalDBLogical::RevisionAuthor::ProcessUser();
  const std::string role = store.Role();
  EXPECT_EQ(role.empty(), !store.IsPostgres()) << role;
  const struct {
    std::int64_t number;
    LocalDBLogical::RevisionAuthor author;
  } expected[] = {
      {4, {user, "ws-7", "contract host 2.1", role}},
      {3, {}},
      {2, {user, "ws-8", "", role}},
      {1, {user, "ws-7", "contract host 2.1", role}},
  };
  // As stored: a peer that names nobody reads the same.
  OPEN_PEER(reader);
  for (OpenedPeer* peer : {first.get(), reader.get()}) {
    std::vector<LocalDBLogical::ConfigRevision> revisions;
    ASSERT_EQ(peer->History()->ListRevisions(kAlice, revisions), 0) << peer->LastError();
    ASSERT_EQ(revisions.size(), std::size(expected));
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      const auto& author = revisions[i].author;
      const auto& want = expected[i].author;
      EXPECT_EQ(revisions[i].number, expected[i].number);
      EXPECT_EQ(author.user, want.user) << "revision " << expected[i].number;
      EXPECT_EQ(author.workstation, want.workstation) << "revision " << expected[i].number;
      EXPECT_EQ(author.program, want.program) << "revision " << expected[i].number;
      EXPECT_EQ(author.role, want.role) << "revision " << expected[i].number;
      EXPECT_EQ(author.Known(), expected[i].number != 3) << "revision " << expected[i].number;
    }
  }
}

// ---- Workstation fields: values of one machine kept per workstation.


// A document as the plugin writes it, cut down to two groups.
std::string Document(const char* recPath, int stayTime) {
  Json::Value root;
  root["RecordConfig"]["RecMaxSize"] = 1024;
  if (recPath != nullptr) root["RecordConfig"]["RecPath"] = recPath;
  root["TvWall"]["StayTime"] = stayTime;
  return root.toStyledString();
}

std::string RecPathAt(ILocalConfigTable& table) {
  const Json::Value root = ParseJsonText(Query(table, kAlice));
  return root["RecordConfig"].isMember("RecPath") ? root["RecordConfig"]["RecPath"].asString()
                                                  : "(none)";
}

// Workstation A sets a folder that B lacks; B stores its fallback while it
// changes another field. Each keeps its own, the roaming field follows both,
// and the revisions tell whose value changed.
void AWorkstationsFolderNeverReachesAnother(ContractStore& store) {
  OPEN_PEER(a);
  OPEN_PEER(b);
  a->Workstation().SetWorkstation("ws-a");
  b->Workstation().SetWorkstation("ws-b");
  ASSERT_EQ(a->Table()->InsertConfig(kAlice, Document("/data/a-only", 10)), 0) << a->LastError();
  EXPECT_EQ(RecPathAt(*b->Table()), "(none)") << "B has no value of its own: the plugin's default";
  EXPECT_EQ(ParseJsonText(Query(*b->Table(), kAlice))["RecordConfig"]["RecMaxSize"].asInt(), 1024);
  ASSERT_EQ(b->Table()->UpdateConfig(kAlice, Document("/ws-b/Record", 44)), 0) << b->LastError();
  EXPECT_EQ(RecPathAt(*a->Table()), "/data/a-only");
  EXPECT_EQ(RecPathAt(*b->Table()), "/ws-b/Record");
  EXPECT_EQ(ParseJsonText(Query(*a->Table(), kAlice))["TvWall"]["StayTime"].asInt(), 44);
  const std::string read = Query(*a->Table(), kAlice);
  EXPECT_FALSE(Contains(read, "WorkstationValues")) << "the plugin never sees the member";
  // Another peer opened later, as the same workstation, reads the same.
  OPEN_PEER(again);
  again->Workstation().SetWorkstation("ws-a");
  EXPECT_EQ(RecPathAt(*again->Table()), "/data/a-only");
  // Both revisions carry the values of every workstation.
  std::string first;
  std::string second;
  ASSERT_EQ(a->History()->QueryRevision(kAlice, 1, first), 0);
  ASSERT_EQ(a->History()->QueryRevision(kAlice, 2, second), 0);
  EXPECT_EQ(ParseJsonText(first)["WorkstationValues"]["ws-a"]["RecordConfig.RecPath"], "/data/a-only");
  EXPECT_FALSE(ParseJsonText(first)["WorkstationValues"].isMember("ws-b"));
  EXPECT_EQ(ParseJsonText(second)["WorkstationValues"]["ws-b"]["RecordConfig.RecPath"], "/ws-b/Record");
  EXPECT_EQ(ParseJsonText(second)["WorkstationValues"]["ws-a"]["RecordConfig.RecPath"], "/data/a-only");
  // Storing what it read again changes nothing.
  ASSERT_EQ(a->Table()->UpdateConfig(kAlice, read), 0);
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(a->History()->ListRevisions(kAlice, revisions), 0);
  EXPECT_EQ(revisions.size(), 2u);
}

std::vector<std::string> ScopesOf(OpenedPeer& peer) {
  std::set<std::string> fields;
  EXPECT_EQ(peer.Workstation().WorkstationFields(fields), 0) << peer.LastError();
  return std::vector<std::string>(fields.begin(), fields.end());
}

// Which fields are the workstation's is the store's: moving one is seen by
// every peer, and a field made roaming takes the mover's value for every user.
void WhichFieldsAreTheWorkstationsIsASettingOfTheStore(ContractStore& store) {
  OPEN_PEER(a);
  OPEN_PEER(b);
  a->Workstation().SetWorkstation("ws-a");
  b->Workstation().SetWorkstation("ws-b");
  EXPECT_EQ(ScopesOf(*a), (std::vector<std::string>{"RecordConfig.Path", "RecordConfig.RecPath"}));
  ASSERT_EQ(a->Table()->InsertConfig(kAlice, Document("/a", 10)), 0);
  ASSERT_EQ(b->Table()->UpdateConfig(kAlice, Document("/b", 10)), 0);
  ASSERT_EQ(a->Table()->InsertConfig(kBob, Document("/a-bob", 10)), 0);

  // Made the workstation's: each workstation starts from the roaming value.
  EXPECT_EQ(a->Workstation().SetFieldScope("TvWall.StayTime", true), 0) << a->LastError();
  EXPECT_EQ(a->Workstation().SetFieldScope("TvWall.StayTime", true), 1) << "already was";
  EXPECT_EQ(ScopesOf(*b), (std::vector<std::string>{"RecordConfig.Path", "RecordConfig.RecPath",
                                                    "TvWall.StayTime"}));
  EXPECT_EQ(ParseJsonText(Query(*b->Table(), kAlice))["TvWall"]["StayTime"].asInt(), 10);
  ASSERT_EQ(b->Table()->UpdateConfig(kAlice, Document("/b", 55)), 0);
  EXPECT_EQ(ParseJsonText(Query(*a->Table(), kAlice))["TvWall"]["StayTime"].asInt(), 10);
  EXPECT_EQ(ParseJsonText(Query(*b->Table(), kAlice))["TvWall"]["StayTime"].asInt(), 55);

  // Made roaming at B: every user's document takes B's value.
  EXPECT_EQ(b->Workstation().SetFieldScope("RecordConfig.RecPath", false), 0) << b->LastError();
  EXPECT_EQ(RecPathAt(*a->Table()), "/b");
  const Json::Value bob = ParseJsonText(store.RawDocument(kBob));
  EXPECT_EQ(bob["RecordConfig"].isMember("RecPath") ? bob["RecordConfig"]["RecPath"].asString()
                                                    : "(none)",
            "(none)")
      << "B had no value for bob, and bob's group had none";
  EXPECT_FALSE(ParseJsonText(store.RawDocument(kAlice))["WorkstationValues"]["ws-a"].isMember(
      "RecordConfig.RecPath"));
  ASSERT_EQ(a->Table()->UpdateConfig(kAlice, Document("/a-again", 10)), 0);
  EXPECT_EQ(RecPathAt(*b->Table()), "/a-again") << "a roaming field follows the operator";

  OPEN_PEER(reopened);
  EXPECT_EQ(ScopesOf(*reopened), (std::vector<std::string>{"RecordConfig.Path", "TvWall.StayTime"}));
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
    CONTRACT_CASE(AWriteAfterAQueryStoresOnlyOverTheDocumentItRead),
    CONTRACT_CASE(ConcurrentWritersAllSucceedAndLoseNothing),
    CONTRACT_CASE(UnusableStoresAreRefusedWithTheReason),
    CONTRACT_CASE(AWriteWaitsForAnotherConnectionsTransaction),
    CONTRACT_CASE(AWriteBlockedPastTheTimeLimitFailsAndSaysWhy),
    CONTRACT_CASE(EveryWriteKeepsTheDocumentItReplacesUpToTheNumberKept),
    CONTRACT_CASE(TheNumberKeptIsASettingOfTheStore),
    CONTRACT_CASE(RevisionsOutsideTheHistoryAreNotFound),
    CONTRACT_CASE(ARevisionIsStampedWithTheTimeOfItsWrite),
    CONTRACT_CASE(AnEditByHandIsARevisionOfItsOwnOfUnknownTime),
    CONTRACT_CASE(EachRevisionKeepsWhoStoredIt),
    CONTRACT_CASE(AWorkstationsFolderNeverReachesAnother),
    CONTRACT_CASE(WhichFieldsAreTheWorkstationsIsASettingOfTheStore),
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
