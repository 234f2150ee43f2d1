// What every database peer of the project promises about the history of a
// key's documents, one table of cases run against each peer.
#include <SqliteDBManager.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ScratchDirectory.h"

namespace {

using LocalDBLogical::ConfigRevision;
using LocalDBLogical::ILocalConfigHistory;
using LocalDBLogical::ILocalConfigTable;
using LocalDBLogical::LocalConfigKey;

// A peer under test, opened on an empty store of its own.
class HistoryPeer {
 public:
  // Needed because the tests delete a peer through std::unique_ptr<HistoryPeer>; without it
  // SqlitePeer's members would not be destroyed properly.
  virtual ~HistoryPeer() = default;
  virtual ILocalConfigTable& Table() = 0;
  virtual ILocalConfigHistory& History() = 0;
  // Closes the store and opens it again, as the next process would.
  virtual void Reopen() = 0;
};

class SqlitePeer : public HistoryPeer {
 public:
  // The first open takes the same path as every later one, through Reopen().
  SqlitePeer() : m_path(m_dir.File("settings.db")) { Reopen(); }
  // The reference belongs to the manager of the moment. Reopen() replaces that manager, so the
  // tests call Table() and History() anew for each step instead of keeping what they return.
  ILocalConfigTable& Table() override { return *m_manager->GetLocalConfigTable(); }
  ILocalConfigHistory& History() override { return *m_manager->GetHistory(); }
  // reset() destroys the old manager before Open() is called on the new one, so the two never have
  // the file open together. A failed open is recorded as a test failure but does not stop the test
  // here.
  void Reopen() override {
    m_manager.reset(new LocalDBLogical::SqliteDBManager);
    if (!m_manager->Open(m_path)) ADD_FAILURE() << m_manager->LastError();
  }

 private:
  // Members are destroyed in reverse order, so the manager goes before the directory that holds
  // its database. The path is built from m_dir, which therefore has to come first.
  ScratchDirectory m_dir;
  std::string m_path;
  std::unique_ptr<LocalDBLogical::SqliteDBManager> m_manager;
};

struct PeerKind {
  const char* name;
  std::function<std::unique_ptr<HistoryPeer>()> make;
};

// GoogleTest finds this by argument-dependent lookup and prints a parameter by its name instead of
// as raw bytes.
void PrintTo(const PeerKind& kind, std::ostream* out) { *out << kind.name; }

// A row added here runs every TEST_P below against one more peer.
const PeerKind kPeers[] = {
    {"SQLite", [] { return std::unique_ptr<HistoryPeer>(new SqlitePeer); }},
};

// The two keys differ in their first part only, so a history that looked at the second part alone
// would mix them up.
const LocalConfigKey kAlice{"alice", "srv"};
const LocalConfigKey kBob{"bob", "srv"};

// One step of a case: a write (an insert when `insert`), or a new number of
// revisions kept when `keep` is not negative.
struct Step {
  LocalConfigKey key;
  std::string text;
  bool insert = false;
  // Zero is a setting in its own right (keep no older revision), so the value that means "not a
  // setting" has to be negative.
  std::int64_t keep = -1;
};

Step Write(const std::string& text, const LocalConfigKey& key = kAlice) { return {key, text}; }
Step Insert(const std::string& text) { return {kAlice, text, true}; }
// The key and text stay empty: the test looks at `keep` first and then reads neither.
Step Keep(std::int64_t keep) { return {{}, "", false, keep}; }

// A revision as the case expects it: its number and text, newest first.
struct Expected {
  // Size and the current mark are not listed, because ExpectHistory derives them from the text's
  // length and the entry's position.
  std::int64_t number;
  std::string text;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  // An empty list is checked too: the key must then have no revisions and an empty current
  // document.
  std::vector<Expected> alice;
  std::vector<Expected> bob;
};

// Ten bytes for four characters, so a size counted in characters would not pass.
const std::string kUtf8 = "\xe7\x94\xa8\xe6\x88\xb7 \xe2\x9c\x93";
// The length is given because a std::string made from the bare literal would end at the NUL and
// hold just "a".
const std::string kNul("a\0b", 3);

// The number kept counts replaced documents, not the current one, so Keep(2) leaves up to three
// entries. With Keep(1), writing A, B, C leaves 3 and 2; after Keep(3), D and E give 5, 4, 3, 2,
// and the dropped revision 1 does not come back. The constants used here must stay defined above
// the table, since its initializer copies them.
const Case kCases[] = {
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
     {Write("A"), Write("B"), Write("C"), Write("D"), Write("X", kBob), Write("Y", kBob), Keep(1)},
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
    {"texts are kept byte for byte",
     {Write(kUtf8), Write(kNul), Write("it's \"quoted\"; DROP TABLE x; --"), Write("%s%n")},
     {{4, "%s%n"}, {3, "it's \"quoted\"; DROP TABLE x; --"}, {2, kNul}, {1, kUtf8}},
     {}},
};

class HistoryContract : public ::testing::TestWithParam<PeerKind> {};

// An ASSERT in here returns from this helper only; the calling test goes on with its next
// statement.
void ExpectHistory(HistoryPeer& peer, const LocalConfigKey& key,
                   const std::vector<Expected>& expected, const std::string& what) {
  std::vector<ConfigRevision> revisions;
  ASSERT_EQ(peer.History().ListRevisions(key, revisions), 0) << peer.History().LastError();
  // Fatal, because the loop below indexes `revisions` by the expected count.
  ASSERT_EQ(revisions.size(), expected.size()) << what << ", key " << key.first;
  static const std::regex iso("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ConfigRevision& revision = revisions[i];
    EXPECT_EQ(revision.number, expected[i].number) << what << ", entry " << i;
    EXPECT_EQ(revision.current, i == 0) << what << ", entry " << i;
    EXPECT_EQ(revision.size, expected[i].text.size()) << what << ": size in bytes";
    EXPECT_TRUE(std::regex_match(revision.storedAt, iso)) << what << ": " << revision.storedAt;
    // Filled beforehand so that a query which answers 0 without setting the text is noticed.
    std::string text = "stale";
    EXPECT_EQ(peer.History().QueryRevision(key, revision.number, text), 0) << what;
    EXPECT_EQ(text, expected[i].text) << what << ", revision " << revision.number;
  }
  std::string current;
  // A key without a document also answers 0, with an empty text.
  ASSERT_EQ(peer.Table().QueryConfig(key, current), 0);
  EXPECT_EQ(current, expected.empty() ? std::string() : expected.front().text)
      << what << ": the newest revision is the stored document";
}

TEST_P(HistoryContract, CasesOfWritesAndNumbersKept) {
  for (const Case& c : kCases) {
    // Each case gets a new store, so its numbers start at 1 and the number kept is back at the
    // default.
    const std::unique_ptr<HistoryPeer> peer = GetParam().make();
    for (const Step& step : c.steps) {
      if (step.keep >= 0) {
        ASSERT_EQ(peer->History().SetHistoryKeep(step.keep), 0) << peer->History().LastError();
      } else if (step.insert) {
        ASSERT_EQ(peer->Table().InsertConfig(step.key, step.text), 0) << c.what;
      } else {
        ASSERT_EQ(peer->Table().UpdateConfig(step.key, step.text), 0) << c.what;
      }
    }
    ExpectHistory(*peer, kAlice, c.alice, c.what);
    ExpectHistory(*peer, kBob, c.bob, c.what);
    // What was checked so far could have come from the open manager's memory; after this it has to
    // come from the file.
    peer->Reopen();
    ExpectHistory(*peer, kAlice, c.alice, std::string(c.what) + " (reopened)");
  }
}

TEST_P(HistoryContract, TheNumberKeptIsASettingOfTheDatabase) {
  const std::unique_ptr<HistoryPeer> peer = GetParam().make();
  // Not a value the store could hold, so the 100 below must come from the query.
  std::int64_t keep = -1;
  ASSERT_EQ(peer->History().QueryHistoryKeep(keep), 0);
  EXPECT_EQ(keep, 100) << "the default";
  ASSERT_EQ(peer->History().SetHistoryKeep(7), 0);
  peer->Reopen();
  ASSERT_EQ(peer->History().QueryHistoryKeep(keep), 0);
  EXPECT_EQ(keep, 7);
  EXPECT_NE(peer->History().SetHistoryKeep(-1), 0);
  EXPECT_FALSE(peer->History().LastError().empty());
  ASSERT_EQ(peer->History().QueryHistoryKeep(keep), 0);
  EXPECT_EQ(keep, 7) << "a refused setting changes nothing";
}

TEST_P(HistoryContract, RevisionsOutsideTheHistoryAreNotFound) {
  const std::unique_ptr<HistoryPeer> peer = GetParam().make();
  std::vector<ConfigRevision> revisions;
  ASSERT_EQ(peer->History().ListRevisions(kAlice, revisions), 0);
  EXPECT_TRUE(revisions.empty()) << "nothing stored, no history";
  ASSERT_EQ(peer->History().SetHistoryKeep(1), 0);
  for (const char* text : {"A", "B", "C"}) ASSERT_EQ(peer->Table().UpdateConfig(kAlice, text), 0);
  // Keeping one older revision after three writes leaves 3 and 2. So 1 was dropped, 4 is not
  // written yet, and 0 and -3 are never given out. The answer 1 means not found, and the text must
  // be emptied as well.
  for (const std::int64_t number : {0, 1, 4, -3}) {
    std::string text = "stale";
    EXPECT_EQ(peer->History().QueryRevision(kAlice, number, text), 1) << number;
    EXPECT_EQ(text, "") << number;
  }
  std::string text;
  // Alice does have a revision 3, so a lookup by number alone would wrongly find it.
  EXPECT_EQ(peer->History().QueryRevision(kBob, 3, text), 1) << "another key's number";
}

TEST_P(HistoryContract, ARevisionIsStampedWithTheTimeOfItsWrite) {
  const std::unique_ptr<HistoryPeer> peer = GetParam().make();
  // Formats a time in UTC in the form of storedAt, to the second. The text takes 20 characters and
  // a terminator, well within the buffer.
  const auto stamp = [](std::time_t when) {
    char text[32];
    std::tm parts{};
    gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text);
  };
  // The clock is read on both sides of the write. All three stamps may be equal when they fall in
  // one second, hence the comparisons that allow equality.
  const std::string before = stamp(std::time(nullptr));
  ASSERT_EQ(peer->Table().UpdateConfig(kAlice, "A"), 0);
  const std::string after = stamp(std::time(nullptr));
  std::vector<ConfigRevision> revisions;
  ASSERT_EQ(peer->History().ListRevisions(kAlice, revisions), 0);
  ASSERT_EQ(revisions.size(), 1u);
  // ISO 8601 texts of one form sort as the times they stand for.
  EXPECT_LE(before, revisions[0].storedAt);
  EXPECT_LE(revisions[0].storedAt, after);
}

INSTANTIATE_TEST_SUITE_P(Peers, HistoryContract, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<PeerKind>& info) {
                           // GoogleTest makes this the end of the test's name, as in
                           // Peers/HistoryContract.<test>/SQLite, so a peer's name must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
