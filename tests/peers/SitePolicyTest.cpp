// The site policy as both database peers keep it (see ISitePolicyStore):
// numbered revisions with their time and author, a store that compares
// before it swaps, the refusals of a table that may not change the
// database, and the watchers of every key told of a change; then what
// each peer does of its own (PostgreSQL's roles, its schema step and the
// login that reads the policy with the document; SQLite's older files).
#include <chrono>
#include <ctime>
#include <map>

#include "ContractStores.h"
#include "JsonText.h"
#include "PostgresSchema.h"

namespace {

using LocalDBLogical::ConfigChangeFeed;
using LocalDBLogical::ISitePolicyStore;
using LocalDBLogical::PolicyRevision;
using LocalDBLogical::RevisionAuthor;
using Wake = ConfigChangeFeed::Wake;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string UtcNow() {
  const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char text[32];
  std::tm parts{};
  gmtime_r(&when, &parts);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string PolicyOf(ISitePolicyStore& policy) {
  std::string text = "stale";
  EXPECT_EQ(policy.QueryPolicy(text), 0);
  return text;
}

std::vector<PolicyRevision> RevisionsOf(ISitePolicyStore& policy) {
  std::vector<PolicyRevision> revisions;
  EXPECT_EQ(policy.ListPolicyRevisions(revisions), 0);
  return revisions;
}

// Waits until the feed has nothing more to tell; false if it keeps telling.
bool Drained(ConfigChangeFeed& feed) {
  for (int i = 0; i < 20; ++i) {
    if (feed.Wait(300) == Wake::TimedOut) return true;
  }
  return false;
}

const char kLockSound[] = "{\"AlarmLink\": {\"EnableAlarmSound\": true}}";
const char kLockSplit[] = "{\"Video\": {\"PreviewWndSplitNum\": 4}}";
const LocalConfigKey kAlice{"alice", "srv"};
const LocalConfigKey kBob{"bob", "srv"};

#define OPEN_TABLE(name, ...)                    \
  auto name = store.OpenTable(__VA_ARGS__);       \
  ASSERT_TRUE(name->Opened()) << name->LastError();

// Each store that changes the policy is its next revision; one that finds
// the policy no longer the expected one, or already the next, stores
// nothing. Every revision keeps its text, time and author, the newest in
// force, for this table and any other.
void EachStoreIsARevisionAndAStaleOrIdleOneStoresNothing(ContractStore& store) {
  OPEN_TABLE(admin);
  const RevisionAuthor author{RevisionAuthor::ProcessUser(), "ws-admin", "policy host 1.0", ""};
  admin->SetAuthor(author);
  EXPECT_EQ(PolicyOf(admin->Policy()), "");
  EXPECT_TRUE(RevisionsOf(admin->Policy()).empty());

  const struct {
    const char* what;
    std::string expected;
    std::string next;
    int answer;
    std::int64_t revision;
  } steps[] = {
      {"the first lock", "", kLockSound, 0, 1},
      {"read before the first", "", kLockSplit, 2, 0},
      {"the policy in force again", kLockSound, kLockSound, 1, 0},
      {"a second lock", kLockSound, kLockSplit, 0, 2},
      {"an old expected text", kLockSound, "{}", 2, 0},
      {"nothing locked any more", kLockSplit, "", 0, 3},
      {"nothing locked again", "", "", 1, 0},
      {"locked again", "", kLockSound, 0, 4},
  };
  const std::string before = UtcNow();
  for (const auto& step : steps) {
    std::int64_t revision = -7;
    EXPECT_EQ(admin->Policy().StorePolicy(step.expected, step.next, revision), step.answer)
        << step.what << ": " << admin->LastError();
    EXPECT_EQ(revision, step.revision) << step.what;
  }
  const std::string after = UtcNow();

  const std::vector<std::string> texts = {kLockSound, "", kLockSplit, kLockSound};
  const std::string role = store.Role();
  OPEN_TABLE(reader);
  for (OpenedTable* table : {admin.get(), reader.get()}) {
    EXPECT_EQ(PolicyOf(table->Policy()), kLockSound);
    const std::vector<PolicyRevision> revisions = RevisionsOf(table->Policy());
    ASSERT_EQ(revisions.size(), texts.size()) << "nothing else stored";
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      const PolicyRevision& revision = revisions[i];
      EXPECT_EQ(revision.number, static_cast<std::int64_t>(texts.size() - i));
      EXPECT_EQ(revision.text, texts[i]) << "revision " << revision.number;
      EXPECT_EQ(revision.current, i == 0) << "revision " << revision.number;
      EXPECT_LE(before, revision.storedAt) << "revision " << revision.number;
      EXPECT_LE(revision.storedAt, after) << "revision " << revision.number;
      EXPECT_EQ(revision.storedAt.size(), before.size()) << revision.storedAt;
      EXPECT_EQ(revision.author.user, author.user);
      EXPECT_EQ(revision.author.workstation, author.workstation);
      EXPECT_EQ(revision.author.program, author.program);
      EXPECT_EQ(revision.author.role, role);
    }
  }

  // Another table's store is this one's next comparison.
  std::int64_t revision = 0;
  ASSERT_EQ(reader->Policy().StorePolicy(kLockSound, kLockSplit, revision), 0)
      << reader->LastError();
  EXPECT_EQ(revision, 5);
  EXPECT_EQ(admin->Policy().StorePolicy(kLockSound, "", revision), 2);
  EXPECT_EQ(PolicyOf(admin->Policy()), kLockSplit);
  EXPECT_EQ(RevisionsOf(admin->Policy())[0].author.Known(), store.IsPostgres())
      << "the reader names nobody but its role";
}

// A table opened for reading only reads the policy and changes nothing.
void AReaderReadsThePolicyAndStoresNothing(ContractStore& store) {
  {
    OPEN_TABLE(admin);
    std::int64_t revision = 0;
    ASSERT_EQ(admin->Policy().StorePolicy("", kLockSound, revision), 0) << admin->LastError();
    ASSERT_EQ(admin->Table().InsertConfig(kAlice, "{}"), 0) << admin->LastError();
  }
  OPEN_TABLE(reader, true);
  EXPECT_EQ(PolicyOf(reader->Policy()), kLockSound);
  std::int64_t revision = -7;
  EXPECT_EQ(reader->Policy().StorePolicy(kLockSound, kLockSplit, revision), -1);
  EXPECT_EQ(revision, 0);
  EXPECT_TRUE(Contains(reader->LastError(), "reading only")) << reader->LastError();
  EXPECT_EQ(reader->Policy().TellKey(kAlice), -1);
  EXPECT_TRUE(Contains(reader->LastError(), "reading only")) << reader->LastError();
  EXPECT_EQ(PolicyOf(reader->Policy()), kLockSound);
  EXPECT_EQ(RevisionsOf(reader->Policy()).size(), 1u);
}

// A change of the policy wakes the watchers of every stored key; a key
// told of wakes its own watchers alone.
void EveryWatcherHearsOfAPolicyAndAKeysWatchersOfItsTelling(ContractStore& store) {
  OPEN_TABLE(admin);
  ASSERT_EQ(admin->Table().InsertConfig(kAlice, "{\"a\": 1}"), 0) << admin->LastError();
  ASSERT_EQ(admin->Table().InsertConfig(kBob, "{\"b\": 1}"), 0) << admin->LastError();
  auto ofAlice = store.OpenFeed();
  auto ofBob = store.OpenFeed();
  ASSERT_TRUE(ofAlice && ofBob);
  ASSERT_TRUE(ofAlice->Watch(kAlice)) << ofAlice->LastError();
  ASSERT_TRUE(ofBob->Watch(kBob)) << ofBob->LastError();

  OPEN_TABLE(other);
  std::int64_t revision = 0;
  ASSERT_EQ(other->Policy().StorePolicy("", kLockSound, revision), 0) << other->LastError();
  EXPECT_EQ(ofAlice->Wait(10000), Wake::Changed) << ofAlice->LastError();
  EXPECT_EQ(ofBob->Wait(10000), Wake::Changed) << ofBob->LastError();
  EXPECT_TRUE(Drained(*ofAlice));
  EXPECT_TRUE(Drained(*ofBob));

  // Nothing stored, nobody told.
  ASSERT_EQ(other->Policy().StorePolicy(kLockSound, kLockSound, revision), 1);
  ASSERT_EQ(other->Policy().StorePolicy("", kLockSplit, revision), 2);
  EXPECT_EQ(ofAlice->Wait(300), Wake::TimedOut);

  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(other->Policy().TellKey(kAlice), 0) << other->LastError();
    EXPECT_EQ(ofAlice->Wait(10000), Wake::Changed) << "round " << round;
    EXPECT_EQ(ofBob->Wait(300), Wake::TimedOut) << "round " << round;
    EXPECT_TRUE(Drained(*ofAlice));
  }
  EXPECT_EQ(store.RawDocument(kAlice), "{\"a\": 1}") << "a telling stores no document";
}


// What the plugin's layer makes of a lock (see WorkstationConfigTable): every
// reader, at every workstation, gets the locked value; a host's save that
// wrote another keeps the user's own beneath it, stores the rest, and tells
// the key's watchers, also where the text it left stored is the one stored
// before; unlocked, each user and workstation reads their own again.
void AHostsSaveOfALockedFieldKeepsTheUsersOwnValueAndTellsItsWorkstation(ContractStore& store) {
  const auto document = [](int sound, int loop, const char* path) {
    Json::Value root;
    root["AlarmLink"]["EnableAlarmSound"] = sound;
    root["AlarmLink"]["EnableAlarmSoundLoop"] = loop;
    root["RecordConfig"]["RecPath"] = path;
    return root.toStyledString();
  };
  const auto read = [](LocalDBLogical::WorkstationConfigTable& table, const LocalConfigKey& key) {
    std::string text;
    EXPECT_EQ(table.QueryConfig(key, text), 0);
    return ParseJsonText(text);
  };
  auto wsA = store.Open();
  auto wsB = store.Open();
  ASSERT_TRUE(wsA->Opened() && wsB->Opened()) << wsA->LastError() << wsB->LastError();
  wsA->Workstation().SetWorkstation("ws-a");
  wsB->Workstation().SetWorkstation("ws-b");
  LocalDBLogical::WorkstationConfigTable& a = wsA->Workstation();
  LocalDBLogical::WorkstationConfigTable& b = wsB->Workstation();
  ASSERT_EQ(a.UpdateConfig(kAlice, document(0, 0, "/a/rec")), 0) << wsA->LastError();
  ASSERT_EQ(b.UpdateConfig(kAlice, document(0, 0, "/b/rec")), 0) << wsB->LastError();
  ASSERT_EQ(b.UpdateConfig(kBob, document(1, 0, "/b/bob")), 0) << wsB->LastError();

  OPEN_TABLE(admin);
  const std::string locks =
      "{\"AlarmLink\": {\"EnableAlarmSound\": 1}, \"RecordConfig\": {\"RecPath\": \"/site/rec\"}}";
  std::int64_t revision = 0;
  ASSERT_EQ(admin->Policy().StorePolicy("", locks, revision), 0) << admin->LastError();
  for (auto* table : {&a, &b}) {
    for (const LocalConfigKey& key : {kAlice, kBob}) {
      const Json::Value seen = read(*table, key);
      EXPECT_EQ(seen["AlarmLink"]["EnableAlarmSound"], 1) << key.first;
      EXPECT_EQ(seen["RecordConfig"]["RecPath"], "/site/rec") << key.first;
    }
  }

  auto feed = store.OpenFeed();
  ASSERT_TRUE(feed && feed->Watch(kAlice)) << (feed ? feed->LastError() : "no feed");
  const std::string before = store.RawDocument(kAlice);
  // The host's save changes nothing but the locked field: nothing new is
  // stored, and the workstation hears that its read differs.
  read(a, kAlice);
  ASSERT_EQ(a.UpdateConfig(kAlice, document(0, 0, "/site/rec")), 0) << wsA->LastError();
  EXPECT_EQ(a.KeptOwnValues(), std::vector<std::string>{"AlarmLink.EnableAlarmSound"});
  EXPECT_EQ(store.RawDocument(kAlice), before);
  EXPECT_EQ(feed->Wait(10000), Wake::Changed) << feed->LastError();
  EXPECT_TRUE(Drained(*feed));
  // One that changes another field too stores that one alone.
  read(a, kAlice);
  ASSERT_EQ(a.UpdateConfig(kAlice, document(0, 1, "/elsewhere")), 0) << wsA->LastError();
  const Json::Value stored = read(b, kAlice);
  EXPECT_EQ(stored["AlarmLink"]["EnableAlarmSoundLoop"], 1);
  EXPECT_EQ(stored["AlarmLink"]["EnableAlarmSound"], 1) << "still the policy's";
  EXPECT_EQ(feed->Wait(10000), Wake::Changed) << feed->LastError();

  ASSERT_EQ(admin->Policy().StorePolicy(locks, "", revision), 0) << admin->LastError();
  EXPECT_EQ(feed->Wait(10000), Wake::Changed) << feed->LastError();
  const struct {
    LocalDBLogical::WorkstationConfigTable* table;
    LocalConfigKey key;
    int sound;
    const char* path;
  } own[] = {{&a, kAlice, 0, "/a/rec"}, {&b, kAlice, 0, "/b/rec"}, {&b, kBob, 1, "/b/bob"}};
  for (const auto& expected : own) {
    const Json::Value seen = read(*expected.table, expected.key);
    EXPECT_EQ(seen["AlarmLink"]["EnableAlarmSound"], expected.sound) << expected.key.first;
    EXPECT_EQ(seen["RecordConfig"]["RecPath"], expected.path) << expected.key.first;
  }
}

struct PolicyCase {
  const char* name;
  void (*run)(ContractStore&);
};

void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

#define POLICY_CASE(function) \
  PolicyCase { #function, &function }

const PolicyCase kCases[] = {
    POLICY_CASE(EachStoreIsARevisionAndAStaleOrIdleOneStoresNothing),
    POLICY_CASE(AReaderReadsThePolicyAndStoresNothing),
    POLICY_CASE(EveryWatcherHearsOfAPolicyAndAKeysWatchersOfItsTelling),
    POLICY_CASE(AHostsSaveOfALockedFieldKeepsTheUsersOwnValueAndTellsItsWorkstation),
};

class SitePolicy : public ::testing::TestWithParam<std::tuple<PolicyCase, const char*>> {};

TEST_P(SitePolicy, Holds) {
  const std::unique_ptr<ContractStore> store = MakeStore(std::get<1>(GetParam()));
  if (HasFailure()) return;
  std::get<0>(GetParam()).run(*store);
}

INSTANTIATE_TEST_SUITE_P(BothPeers, SitePolicy,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values("Sqlite", "Postgres")),
                         [](const ::testing::TestParamInfo<SitePolicy::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param);
                         });

// ---- SQLite: a file made before the policy.

class SqliteSitePolicy : public ::testing::Test {
 protected:
  // The file as a build before the policy made it.
  void MakeOlder() {
    { OpenedTableOf(false); }
    SqliteRaw raw(store.Path());
    ASSERT_EQ(raw.Exec("DROP TABLE local_config_policy; DROP TABLE local_config_notice"),
              SQLITE_OK);
  }
  std::unique_ptr<OpenedTable> OpenedTableOf(bool readOnly) {
    auto table = store.OpenTable(readOnly);
    EXPECT_TRUE(table->Opened()) << table->LastError();
    return table;
  }
  std::string TableCount() {
    return SqliteRaw(store.Path())
        .Text("SELECT count(*) FROM sqlite_master WHERE name IN"
              " ('local_config_policy', 'local_config_notice')");
  }

  SqliteStore store;
};

TEST_F(SqliteSitePolicy, AFileMadeBeforeThePolicyHoldsNoneUntilTheFirstStoreMakesItsTables) {
  MakeOlder();
  ASSERT_EQ(TableCount(), "0");
  {
    auto reader = OpenedTableOf(true);
    EXPECT_EQ(PolicyOf(reader->Policy()), "");
    EXPECT_TRUE(RevisionsOf(reader->Policy()).empty());
  }
  auto writer = OpenedTableOf(false);
  EXPECT_EQ(PolicyOf(writer->Policy()), "");
  std::int64_t revision = 0;
  EXPECT_EQ(writer->Policy().StorePolicy("", "", revision), 1);
  EXPECT_EQ(writer->Policy().StorePolicy(kLockSound, kLockSplit, revision), 2);
  EXPECT_EQ(TableCount(), "0") << "nothing stored, nothing made";
  ASSERT_EQ(writer->Policy().StorePolicy("", kLockSound, revision), 0) << writer->LastError();
  EXPECT_EQ(revision, 1);
  EXPECT_EQ(TableCount(), "2");
  EXPECT_EQ(PolicyOf(writer->Policy()), kLockSound);
  EXPECT_EQ(PolicyOf(OpenedTableOf(true)->Policy()), kLockSound);
}

// The feed of an older file reads the document alone, and the fuller
// reading once a store or a telling has made the tables.
TEST_F(SqliteSitePolicy, TheFeedOfAnOlderFileHearsOfTheFirstPolicyAndTelling) {
  for (const bool byTelling : {false, true}) {
    SCOPED_TRACE(byTelling ? "a telling" : "a policy");
    MakeOlder();
    auto writer = OpenedTableOf(false);
    ASSERT_EQ(writer->Table().UpdateConfig(kAlice, "{}"), 0) << writer->LastError();
    LocalDBLogical::SqliteChangeFeed feed;
    ASSERT_TRUE(feed.Open(store.Path())) << feed.LastError();
    ASSERT_TRUE(feed.Watch(kAlice)) << feed.LastError();
    ASSERT_EQ(writer->Table().UpdateConfig(kBob, "{}"), 0);
    EXPECT_EQ(feed.Wait(300), Wake::TimedOut) << "another key's store";
    std::int64_t revision = 0;
    ASSERT_EQ(byTelling ? writer->Policy().TellKey(kAlice)
                        : writer->Policy().StorePolicy("", kLockSound, revision),
              0)
        << writer->LastError();
    EXPECT_EQ(feed.Wait(10000), Wake::Changed) << feed.LastError();
    EXPECT_TRUE(Drained(feed));
    ASSERT_EQ(writer->Policy().TellKey(kBob), 0) << writer->LastError();
    EXPECT_EQ(feed.Wait(300), Wake::TimedOut) << "another key's telling";
    ASSERT_EQ(writer->Policy().TellKey(kAlice), 0) << writer->LastError();
    EXPECT_EQ(feed.Wait(10000), Wake::Changed) << feed.LastError();
    ASSERT_EQ(writer->Table().UpdateConfig(kAlice, "{\"a\": 2}"), 0);
    EXPECT_EQ(feed.Wait(10000), Wake::Changed) << "the document's own store";
  }
}

// ---- PostgreSQL: roles, the schema step, the login's one statement.

class PostgresSitePolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (store.Database().empty()) GTEST_SKIP() << "no database";
  }
  std::unique_ptr<TableOf<LocalDBLogical::PostgresConfigTable>> OpenAt(const std::string& uri,
                                                                       bool readOnly = false) {
    auto table = std::make_unique<TableOf<LocalDBLogical::PostgresConfigTable>>(uri, readOnly);
    EXPECT_TRUE(table->Opened()) << table->LastError();
    return table;
  }
  std::string Revisions() {
    return store.Admin().Value(
        "SELECT coalesce(string_agg(revision || ':' || document, ',' ORDER BY revision), '')"
        " FROM local_config_policy");
  }

  PostgresStore store;
};

// Every role reads the policy; one without the owner's privilege is refused
// by the server, as a refusal for want of it, and its connection serves on.
TEST_F(PostgresSitePolicy, AWorkstationsRoleReadsThePolicyAndIsRefusedItsStore) {
  auto admin = OpenAt(store.Uri());
  std::int64_t revision = 0;
  ASSERT_EQ(admin->Policy().StorePolicy("", kLockSound, revision), 0) << admin->LastError();
  ASSERT_EQ(admin->Table().InsertConfig(kAlice, "{}"), 0);
  ASSERT_TRUE(store.Server().CreateRole(store.Database(), "workstations", "ws-pw", false));
  ASSERT_TRUE(store.Admin().Run(
      "GRANT SELECT, INSERT, UPDATE ON local_config TO workstations;"
      "GRANT SELECT ON local_config_schema, local_config_revision TO workstations"))
      << store.Admin().Error();

  auto workstation = OpenAt(store.Server().Uri(store.Database(), "workstations", "ws-pw"));
  LocalDBLogical::PostgresConfigTable& table = workstation->Concrete();
  std::string text;
  ASSERT_EQ(table.QueryConfig(kAlice, text), 0) << table.LastError();
  EXPECT_EQ(PolicyOf(table), kLockSound);
  EXPECT_EQ(PolicyOf(table), kLockSound) << "asked again, by a statement of its own";
  ASSERT_EQ(RevisionsOf(table).size(), 1u);

  revision = -7;
  EXPECT_EQ(table.StorePolicy(kLockSound, kLockSplit, revision), -1);
  EXPECT_EQ(revision, 0);
  EXPECT_TRUE(table.RefusedForPrivilege()) << table.LastError();
  EXPECT_TRUE(Contains(table.LastRefusal(), "permission denied")) << table.LastRefusal();
  EXPECT_TRUE(Contains(table.LastError(), "storing the site policy in PostgreSQL server"))
      << table.LastError();
  EXPECT_FALSE(Contains(table.LastError(), "ws-pw")) << table.LastError();
  EXPECT_EQ(Revisions(), std::string("1:") + kLockSound);
  EXPECT_EQ(PolicyOf(table), kLockSound) << "the connection serves on";
  EXPECT_EQ(table.StorePolicy(kLockSound, kLockSound, revision), 1) << "nothing to store";
  EXPECT_EQ(table.TellKey(kAlice), 0) << table.LastError();
}

// The policy is a change of the whole database: not inside one user's run,
// which then fails as a whole. A telling inside a run is sent when it
// commits.
TEST_F(PostgresSitePolicy, AStoreInsideARunIsRefusedAndATellingIsSentWithTheRun) {
  auto admin = OpenAt(store.Uri());
  LocalDBLogical::PostgresConfigTable& table = admin->Concrete();
  ASSERT_EQ(table.InsertConfig(kAlice, "{}"), 0);
  LocalDBLogical::PostgresChangeFeed feed;
  ASSERT_TRUE(feed.Open(store.Uri())) << feed.LastError();
  ASSERT_TRUE(feed.Watch(kAlice)) << feed.LastError();

  ASSERT_TRUE(table.BeginRun(kAlice)) << table.LastError();
  ASSERT_EQ(table.UpdateConfig(kAlice, "{\"in the run\": 1}"), 0) << table.LastError();
  std::int64_t revision = -7;
  EXPECT_EQ(table.StorePolicy("", kLockSound, revision), -1);
  EXPECT_EQ(revision, 0);
  EXPECT_TRUE(Contains(table.LastError(), "storing the site policy in PostgreSQL server"))
      << table.LastError();
  EXPECT_TRUE(Contains(table.LastError(), "in progress")) << table.LastError();
  EXPECT_FALSE(table.RefusedForPrivilege());
  EXPECT_FALSE(table.CommitRun());
  EXPECT_EQ(store.RawDocument(kAlice), "{}");
  EXPECT_EQ(Revisions(), "");
  EXPECT_EQ(feed.Wait(300), Wake::TimedOut);

  ASSERT_TRUE(table.BeginRun(kAlice)) << table.LastError();
  EXPECT_EQ(table.TellKey(kAlice), 0) << table.LastError();
  EXPECT_EQ(feed.Wait(300), Wake::TimedOut) << "told when the run commits";
  ASSERT_TRUE(table.CommitRun()) << table.LastError();
  EXPECT_EQ(feed.Wait(10000), Wake::Changed) << feed.LastError();

  ASSERT_TRUE(table.BeginRun(kAlice)) << table.LastError();
  EXPECT_EQ(table.TellKey(kAlice), 0) << table.LastError();
  table.EndRun();
  EXPECT_EQ(feed.Wait(300), Wake::TimedOut) << "a run that stores nothing tells nothing";
}

// A database of schema 6 gets the policy's table, readable by every role,
// and keeps everything else; read only, it is left as it is and holds no
// policy.
TEST_F(PostgresSitePolicy, ADatabaseOfSchemaSixKeepsEverythingAndGetsThePolicyTable) {
  {
    auto made = OpenAt(store.Uri());
    ASSERT_EQ(made->Table().InsertConfig(kAlice, "first"), 0);
    ASSERT_EQ(made->Table().UpdateConfig(kAlice, "second"), 0);
  }
  ASSERT_TRUE(store.Admin().Run("DROP TABLE local_config_policy;"
                                "UPDATE local_config_schema SET version = 6"));
  const std::string everything =
      "SELECT string_agg(key_first || revision || document, ',')"
      " FROM (SELECT key_first, revision, document FROM local_config UNION ALL"
      " SELECT key_first, revision, document FROM local_config_revision ORDER BY 2) AS every";
  const std::string before = store.Admin().Value(everything);
  {
    auto reader = OpenAt(store.Uri(), true);
    std::string text;
    EXPECT_EQ(reader->Table().QueryConfig(kAlice, text), 0) << reader->LastError();
    EXPECT_EQ(text, "second");
    EXPECT_EQ(PolicyOf(reader->Policy()), "");
    EXPECT_TRUE(RevisionsOf(reader->Policy()).empty());
    EXPECT_EQ(reader->Table().QueryConfig(kAlice, text), 0) << reader->LastError();
    EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"), "6");
    EXPECT_EQ(store.Admin().Value("SELECT to_regclass('local_config_policy') IS NULL"), "t");
  }
  auto migrated = OpenAt(store.Uri());
  EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"),
            std::to_string(LocalDBLogical::PostgresSchema::kCurrentVersion));
  EXPECT_EQ(store.Admin().Value(everything), before);
  EXPECT_EQ(store.Admin().Value("SELECT count(*) FROM local_config_policy"), "0");
  EXPECT_EQ(store.Admin().Value(
                "SELECT has_table_privilege('public', 'local_config_policy', 'SELECT')"
                " AND NOT has_table_privilege('public', 'local_config_policy', 'INSERT')"),
            "t");
  EXPECT_EQ(PolicyOf(migrated->Policy()), "");
  std::int64_t revision = 0;
  EXPECT_EQ(migrated->Policy().StorePolicy("", kLockSound, revision), 0) << migrated->LastError();
  EXPECT_EQ(revision, 1);
}

// A login reads the user's document and then the policy: the one statement
// that reads the document reads the policy too, and the query of the policy
// that follows, after the other readings of a login, asks the server
// nothing (a lock of the policy's table taken in between would make any
// statement of it wait past the time limit).
// Any later query asks again; through an outage the policy last read stands.
TEST_F(PostgresSitePolicy, ALoginReadsThePolicyWithTheDocumentInOneStatement) {
  {
    auto admin = OpenAt(store.Uri());
    std::int64_t revision = 0;
    ASSERT_EQ(admin->Policy().StorePolicy("", kLockSound, revision), 0) << admin->LastError();
    ASSERT_EQ(admin->Table().InsertConfig(kAlice, "the document"), 0);
  }
  auto login = OpenAt(store.Uri(200));
  LocalDBLogical::PostgresConfigTable& table = login->Concrete();
  for (const LocalConfigKey& key : {kAlice, kBob}) {
    std::string text;
    ASSERT_EQ(table.QueryConfig(key, text), 0) << table.LastError();
    EXPECT_EQ(text, key == kAlice ? "the document" : "");
    SqlSession locker(store.Uri());
    ASSERT_TRUE(locker.Run("BEGIN; LOCK TABLE local_config_policy IN ACCESS EXCLUSIVE MODE"))
        << locker.Error();
    std::map<std::string, bool> scopes;
    EXPECT_EQ(table.QueryFieldScopes(scopes), 0) << table.LastError();
    EXPECT_EQ(table.QueryPolicy(text), 0) << table.LastError();
    EXPECT_EQ(text, kLockSound);
    EXPECT_EQ(table.QueryPolicy(text), -1) << "asked again, the server is asked";
    EXPECT_TRUE(Contains(table.LastError(), "statement timeout")) << table.LastError();
    locker.Run("COMMIT");
  }
  table.Close();
  std::string text;
  EXPECT_EQ(table.QueryPolicy(text), 0);
  EXPECT_EQ(text, kLockSound) << "the policy this connection last read";
}

}  // namespace
