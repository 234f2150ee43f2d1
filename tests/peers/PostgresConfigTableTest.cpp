// What the PostgreSQL peer does beyond the database contract: its tables and
// their recorded version, the load-change-save of a user's
// settings, and what happens when the server fails or restarts.
#include <chrono>
#include <thread>

#include "ContractStores.h"
#include "PostgresSchema.h"

namespace {

using LocalDBLogical::PostgresConfigTable;
using LocalDBLogical::PostgresDBManager;

class PostgresPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (store.Database().empty()) GTEST_SKIP() << "no database";
  }

  // A peer of its own on the test's database.
  std::unique_ptr<PeerOf<PostgresDBManager>> Open(int timeoutMs = 0) {
    auto peer = std::make_unique<PeerOf<PostgresDBManager>>(store.Uri(timeoutMs));
    EXPECT_TRUE(peer->Opened()) << peer->LastError();
    return peer;
  }

  std::string Stored(const LocalConfigKey& key) { return store.RawDocument(key); }

  PostgresStore store;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kCurrentVersionText =
    std::to_string(LocalDBLogical::PostgresSchema::kCurrentVersion);

TEST_F(PostgresPeer, KeepsTheColumnsOfTheSqlitePeerWithARevisionAndARecordedSchemaVersion) {
  auto peer = Open();
  PostgresConfigTable& table = peer->Concrete().Table();
  ASSERT_EQ(table.InsertConfig({"op", "site"}, "first"), 0) << table.LastError();
  ASSERT_EQ(table.UpdateConfig({"op", "site"}, "second"), 0) << table.LastError();

  SqlSession& admin = store.Admin();
  ASSERT_TRUE(
      admin.Run("SELECT column_name, data_type FROM information_schema.columns"
                " WHERE table_name = 'local_config' ORDER BY ordinal_position"));
  const std::vector<std::vector<std::string>> expected = {
      {"key_first", "text"},
      {"key_second", "text"},
      {"document", "text"},
      {"revision", "bigint"},
      {"stored_at", "timestamp with time zone"},
      {"stored_by", "text"},
      {"stored_on", "text"},
      {"stored_with", "text"},
      {"stored_role", "text"}};
  EXPECT_EQ(admin.Rows(), expected);
  EXPECT_EQ(admin.Value("SELECT version FROM local_config_schema"), std::to_string(LocalDBLogical::PostgresSchema::kCurrentVersion));
  EXPECT_EQ(admin.Value("SELECT document || ' ' || revision || ' ' || (stored_at <= now())"
                        " FROM local_config"),
            "second 2 true");
}

TEST_F(PostgresPeer, ATableOfTheThreeColumnsMadeByHandIsTakenOverWithItsRows) {
  ASSERT_TRUE(store.Admin().Run(
      "CREATE TABLE local_config (key_first text NOT NULL, key_second text NOT NULL,"
      " document text NOT NULL, PRIMARY KEY (key_first, key_second));"
      "INSERT INTO local_config VALUES ('op', 'site', 'kept')"))
      << store.Admin().Error();
  auto peer = Open();
  std::string text;
  EXPECT_EQ(peer->Table()->QueryConfig({"op", "site"}, text), 0);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(peer->Table()->UpdateConfig({"op", "site"}, "changed"), 0) << peer->LastError();
  EXPECT_EQ(store.Admin().Value("SELECT revision FROM local_config"), "2");
  EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"), std::to_string(LocalDBLogical::PostgresSchema::kCurrentVersion));
  EXPECT_EQ(store.Admin().Value("SELECT document FROM local_config_revision WHERE revision = 1"),
            "kept")
      << "the document made by hand is the first revision";
}

// The tables of the schema before the history (version 1), as a peer of
// that version left them, with one document stored.
const char kVersionOneSchema[] =
    "CREATE TABLE local_config (key_first text NOT NULL, key_second text NOT NULL,"
    " document text NOT NULL, revision bigint NOT NULL DEFAULT 1,"
    " stored_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (key_first, key_second));"
    "CREATE TABLE local_config_schema (singleton boolean PRIMARY KEY DEFAULT true"
    " CHECK (singleton), version integer NOT NULL);"
    "INSERT INTO local_config_schema (version) VALUES (1);"
    "INSERT INTO local_config (key_first, key_second, document, revision)"
    " VALUES ('op', 'site', 'written by version 1', 4)";

// The tables of schema version 4, before the revisions' authors, as a peer
// of that version left them: two revisions of one key, the trigger of an
// edit by hand as it was then.
const char kVersionFourSchema[] =
    "CREATE TABLE local_config (key_first text NOT NULL, key_second text NOT NULL,"
    " document text NOT NULL, revision bigint NOT NULL DEFAULT 1,"
    " stored_at timestamptz DEFAULT now(), PRIMARY KEY (key_first, key_second));"
    "CREATE TABLE local_config_revision (key_first text NOT NULL, key_second text NOT NULL,"
    " revision bigint NOT NULL, stored_at timestamptz, document text NOT NULL,"
    " PRIMARY KEY (key_first, key_second, revision));"
    "CREATE TABLE local_config_setting (name text PRIMARY KEY, value bigint NOT NULL);"
    "INSERT INTO local_config_setting VALUES ('history_keep', 100);"
    "CREATE FUNCTION local_config_keep_edited() RETURNS trigger LANGUAGE plpgsql AS $body$"
    " BEGIN EXECUTE format('INSERT INTO %1$I.local_config_revision"
    " (key_first, key_second, revision, stored_at, document)"
    " SELECT $1, $2, $3, $4, $5 WHERE coalesce((SELECT value FROM %1$I.local_config_setting"
    " WHERE name = ''history_keep''), 100) > 0 ON CONFLICT DO NOTHING', TG_TABLE_SCHEMA)"
    " USING OLD.key_first, OLD.key_second, OLD.revision, OLD.stored_at, OLD.document;"
    " NEW.revision := OLD.revision + 1; NEW.stored_at := NULL; RETURN NEW; END $body$;"
    "CREATE TRIGGER local_config_keep_edited BEFORE UPDATE ON local_config FOR EACH ROW"
    " WHEN (OLD.document IS DISTINCT FROM NEW.document AND OLD.revision = NEW.revision)"
    " EXECUTE FUNCTION local_config_keep_edited();"
    "CREATE TABLE local_config_field_scope (name text PRIMARY KEY,"
    " scope text NOT NULL CHECK (scope IN ('workstation', 'roaming')));"
    "CREATE TABLE local_config_merge (key_first text NOT NULL, key_second text NOT NULL,"
    " revision bigint NOT NULL, workstation text NOT NULL,"
    " PRIMARY KEY (key_first, key_second, revision));"
    "CREATE TABLE local_config_schema (singleton boolean PRIMARY KEY DEFAULT true"
    " CHECK (singleton), version integer NOT NULL);"
    "INSERT INTO local_config_schema (version) VALUES (4);"
    "INSERT INTO local_config VALUES ('op', 'site', 'second', 2, '2024-05-01T09:30:00Z');"
    "INSERT INTO local_config_revision VALUES ('op', 'site', 1, '2024-05-01T09:00:00Z', 'first')";

// Read only, a database of schema 4 is left as it is, every author unknown.
// Migrated, its revisions keep their numbers, times and texts, of unknown
// author; a write records its own, which an edit by hand after it keeps.
TEST_F(PostgresPeer, ADatabaseOfSchemaFourKeepsItsRevisionsAndRecordsTheNextOnesAuthors) {
  ASSERT_TRUE(store.Admin().Run(kVersionFourSchema)) << store.Admin().Error();
  const LocalConfigKey key = {"op", "site"};
  const auto list = [&](ILocalConfigHistory& history) {
    std::vector<LocalDBLogical::ConfigRevision> revisions;
    EXPECT_EQ(history.ListRevisions(key, revisions), 0) << history.LastError();
    return revisions;
  };
  {
    PostgresDBManager reader;
    ASSERT_TRUE(reader.OpenReadOnly(store.Uri())) << reader.LastError();
    const auto revisions = list(*reader.GetHistory());
    ASSERT_EQ(revisions.size(), 2u);
    for (const auto& revision : revisions) EXPECT_FALSE(revision.author.Known());
    EXPECT_EQ(revisions[1].storedAt, "2024-05-01T09:00:00Z");
    EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"), "4");
  }
  PostgresDBManager peer;
  peer.SetWorkstation("ws-5");
  peer.SetProgram("upgrade host");
  ASSERT_TRUE(peer.Open(store.Uri())) << peer.LastError();
  EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"), kCurrentVersionText);
  std::vector<LocalDBLogical::ConfigRevision> revisions = list(*peer.GetHistory());
  ASSERT_EQ(revisions.size(), 2u);
  for (const auto& revision : revisions) {
    EXPECT_FALSE(revision.author.Known()) << "revision " << revision.number;
  }
  ASSERT_EQ(peer.GetLocalConfigTable()->UpdateConfig(key, "third"), 0) << peer.LastError();
  ASSERT_TRUE(store.Admin().Run("UPDATE local_config SET document = 'by hand'"));
  revisions = list(*peer.GetHistory());
  ASSERT_EQ(revisions.size(), 4u);
  const std::string role = SqlSession(store.Uri()).Value("SELECT current_user");
  EXPECT_EQ(revisions[0].number, 4);
  EXPECT_FALSE(revisions[0].author.Known()) << "edited by hand";
  EXPECT_EQ(revisions[1].number, 3);
  EXPECT_EQ(revisions[1].author.user, LocalDBLogical::RevisionAuthor::ProcessUser());
  EXPECT_EQ(revisions[1].author.workstation, "ws-5");
  EXPECT_EQ(revisions[1].author.program, "upgrade host");
  EXPECT_EQ(revisions[1].author.role, role);
  for (std::size_t i : {2u, 3u}) EXPECT_FALSE(revisions[i].author.Known()) << i;
  std::string text;
  EXPECT_EQ(peer.GetHistory()->QueryRevision(key, 1, text), 0);
  EXPECT_EQ(text, "first");
  EXPECT_EQ(peer.GetHistory()->QueryRevision(key, 2, text), 0);
  EXPECT_EQ(text, "second");
  EXPECT_EQ(revisions[3].storedAt, "2024-05-01T09:00:00Z");
  EXPECT_EQ(revisions[2].storedAt, "2024-05-01T09:30:00Z");
}

// A database of schema 5 (the schema-4 one migrated, with its documents)
// gets the site's defaults table and keeps everything else: the documents,
// their revisions and authors. With nothing in the table a key without a
// document still answers none.
TEST_F(PostgresPeer, ADatabaseOfSchemaFiveKeepsEverythingAndGetsTheSiteDefaultsTable) {
  ASSERT_TRUE(store.Admin().Run(kVersionFourSchema)) << store.Admin().Error();
  const LocalConfigKey key = {"op", "site"};
  {
    PostgresDBManager five;
    ASSERT_TRUE(five.Open(store.Uri())) << five.LastError();
    ASSERT_EQ(five.GetLocalConfigTable()->UpdateConfig(key, "third"), 0) << five.LastError();
  }
  ASSERT_TRUE(store.Admin().Run("DROP TABLE local_config_site_default;"
                                "UPDATE local_config_schema SET version = 5"));
  const std::string before = store.Admin().Value(
      "SELECT string_agg(key_first || revision || document || coalesce(stored_by, '?'), ',')"
      " FROM (SELECT key_first, revision, document, stored_by FROM local_config UNION ALL"
      " SELECT key_first, revision, document, stored_by FROM local_config_revision"
      " ORDER BY 2) AS every");
  PostgresDBManager peer;
  ASSERT_TRUE(peer.Open(store.Uri())) << peer.LastError();
  EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"), kCurrentVersionText);
  EXPECT_EQ(store.Admin().Value(
                "SELECT string_agg(key_first || revision || document || coalesce(stored_by, '?'), ',')"
                " FROM (SELECT key_first, revision, document, stored_by FROM local_config UNION ALL"
                " SELECT key_first, revision, document, stored_by FROM local_config_revision"
                " ORDER BY 2) AS every"),
            before);
  EXPECT_EQ(store.Admin().Value("SELECT count(*) FROM local_config_site_default"), "0");
  std::string text = "left";
  EXPECT_EQ(peer.GetLocalConfigTable()->QueryConfig({"new", "site"}, text), 0) << peer.LastError();
  EXPECT_EQ(text, "");
}

// Opened to read, such a database is left as it is and its history is the
// current document alone, before any write.
TEST_F(PostgresPeer, ADatabaseOfTheSchemaBeforeTheHistoryOpenedToReadAnswersItsHistory) {
  ASSERT_TRUE(store.Admin().Run(kVersionOneSchema)) << store.Admin().Error();
  PostgresDBManager peer;
  ASSERT_TRUE(peer.OpenReadOnly(store.Uri())) << peer.LastError();
  ILocalConfigHistory& history = *peer.GetHistory();
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(history.ListRevisions({"op", "site"}, revisions), 0) << history.LastError();
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].number, 4);
  EXPECT_TRUE(revisions[0].current);
  EXPECT_EQ(revisions[0].size, std::string("written by version 1").size());
  ASSERT_EQ(history.ListRevisions({"nobody", "site"}, revisions), 0) << history.LastError();
  EXPECT_TRUE(revisions.empty());
  std::string text;
  EXPECT_EQ(history.QueryRevision({"op", "site"}, 4, text), 0) << history.LastError();
  EXPECT_EQ(text, "written by version 1");
  EXPECT_EQ(history.QueryRevision({"op", "site"}, 3, text), 1);
  EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"), "1");
  EXPECT_EQ(store.Admin().Value("SELECT to_regclass('local_config_revision') IS NULL"), "t");
}

// A database of the schema before the history (version 1) gets the
// history's tables; its documents become the first revisions of the next
// writes.
TEST_F(PostgresPeer, ADatabaseOfTheSchemaBeforeTheHistoryGetsItsTables) {
  ASSERT_TRUE(store.Admin().Run(kVersionOneSchema)) << store.Admin().Error();
  auto peer = Open();
  ILocalConfigHistory& history = *peer->History();
  ASSERT_EQ(peer->Table()->UpdateConfig({"op", "site"}, "written now"), 0) << peer->LastError();
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(history.ListRevisions({"op", "site"}, revisions), 0) << history.LastError();
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].number, 5);
  EXPECT_EQ(revisions[1].number, 4);
  std::string text;
  EXPECT_EQ(history.QueryRevision({"op", "site"}, 4, text), 0);
  EXPECT_EQ(text, "written by version 1");
  EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"), std::to_string(LocalDBLogical::PostgresSchema::kCurrentVersion));
  // Brought to the current version, it tells an edit by hand as its own.
  ASSERT_TRUE(store.Admin().Run("UPDATE local_config SET document = 'by hand'"));
  ASSERT_EQ(history.ListRevisions({"op", "site"}, revisions), 0) << history.LastError();
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[0].number, 6);
  EXPECT_EQ(revisions[0].storedAt, "");
  EXPECT_EQ(history.QueryRevision({"op", "site"}, 5, text), 0);
  EXPECT_EQ(text, "written now");
}

// A host that watches the user's settings hears of every store, also one of
// the text already stored, which keeps no revision.
TEST_F(PostgresPeer, AStoreOfTheStoredTextIsToldOfAndKeepsNoRevision) {
  auto peer = Open();
  const LocalConfigKey key = {"op", "site"};
  ASSERT_EQ(peer->Table()->InsertConfig(key, "the same"), 0);
  LocalDBLogical::PostgresChangeFeed feed;
  ASSERT_TRUE(feed.Open(store.Uri())) << feed.LastError();
  ASSERT_TRUE(feed.Watch(key)) << feed.LastError();
  ASSERT_EQ(peer->Table()->UpdateConfig(key, "the same"), 0) << peer->LastError();
  EXPECT_EQ(feed.Wait(10000), LocalDBLogical::ConfigChangeFeed::Wake::Changed);
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(peer->History()->ListRevisions(key, revisions), 0);
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].number, 1);
}

// The history follows the transaction of a run: a run that fails keeps no
// revision, a run that commits keeps one per change.
TEST_F(PostgresPeer, ARunKeepsRevisionsOnlyWhenItCommits) {
  auto peer = Open();
  PostgresConfigTable& table = peer->Concrete().Table();
  const LocalConfigKey key = {"op", "site"};
  ASSERT_EQ(table.InsertConfig(key, "before"), 0);
  ASSERT_TRUE(table.BeginRun(key)) << table.LastError();
  EXPECT_EQ(table.UpdateConfig(key, "changed in the run"), 0);
  table.EndRun();
  EXPECT_EQ(store.Admin().Value("SELECT count(*) FROM local_config_revision"), "0");
  ASSERT_TRUE(table.BeginRun(key)) << table.LastError();
  EXPECT_EQ(table.UpdateConfig(key, "first change"), 0);
  EXPECT_EQ(table.UpdateConfig(key, "second change"), 0);
  ASSERT_TRUE(table.CommitRun()) << table.LastError();
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(peer->History()->ListRevisions(key, revisions), 0);
  ASSERT_EQ(revisions.size(), 3u);
  EXPECT_EQ(revisions[0].number, 3);
  std::string text;
  EXPECT_EQ(peer->History()->QueryRevision(key, 2, text), 0);
  EXPECT_EQ(text, "first change");
}

TEST_F(PostgresPeer, TablesOfANewerSchemaAreRefusedAndLeftAlone) {
  { Open()->Table()->InsertConfig({"op", "site"}, "written by this version"); }
  const std::string newer = std::to_string(LocalDBLogical::PostgresSchema::kCurrentVersion + 1);
  ASSERT_TRUE(store.Admin().Run("UPDATE local_config_schema SET version = " + newer));
  PeerOf<PostgresDBManager> peer(store.Uri());
  EXPECT_FALSE(peer.Opened());
  EXPECT_TRUE(Contains(peer.LastError(), "schema version " + newer)) << peer.LastError();
  EXPECT_TRUE(Contains(peer.LastError(), "database '" + store.Database() + "'"))
      << peer.LastError();
  EXPECT_EQ(store.Admin().Value("SELECT version FROM local_config_schema"), newer);
  EXPECT_EQ(Stored({"op", "site"}), "written by this version");
}

TEST_F(PostgresPeer, ARoleThatMayOnlyReadIsToldWhyItsWritesFail) {
  { Open()->Table()->InsertConfig({"op", "site"}, "before"); }
  ASSERT_TRUE(store.Server().CreateRole(store.Database(), "reader", "reader-pw", false));
  ASSERT_TRUE(store.Admin().Run("GRANT SELECT ON local_config, local_config_schema TO reader"));
  PeerOf<PostgresDBManager> peer(store.Server().Uri(store.Database(), "reader", "reader-pw"));
  ASSERT_TRUE(peer.Opened()) << peer.LastError();
  std::string text;
  EXPECT_EQ(peer.Table()->QueryConfig({"op", "site"}, text), 0);
  EXPECT_EQ(text, "before");
  EXPECT_NE(peer.Table()->UpdateConfig({"op", "site"}, "after"), 0);
  EXPECT_TRUE(Contains(peer.LastError(), "permission denied")) << peer.LastError();
  EXPECT_FALSE(Contains(peer.LastError(), "reader-pw")) << peer.LastError();
  EXPECT_EQ(Stored({"op", "site"}), "before");
}

// Two workstations' load-change-save of one user: the second waits for the
// first to commit and then reads what it stored; another user's run goes on.
TEST_F(PostgresPeer, RunsOfOneUserFollowOneAnother) {
  auto first = Open();
  auto second = Open();
  auto other = Open();
  PostgresConfigTable& a = first->Concrete().Table();
  PostgresConfigTable& b = second->Concrete().Table();
  PostgresConfigTable& c = other->Concrete().Table();
  const LocalConfigKey key = {"op", "site"};
  ASSERT_TRUE(a.BeginRun(key)) << a.LastError();
  std::string text;
  ASSERT_EQ(a.QueryConfig(key, text), 0);
  ASSERT_EQ(a.InsertConfig(key, "first run"), 0) << a.LastError();

  ASSERT_TRUE(c.BeginRun({"someone else", "site"})) << c.LastError();
  EXPECT_TRUE(c.CommitRun()) << c.LastError();

  std::string seenBySecond;
  bool secondBegan = false;
  std::thread run([&] {
    secondBegan = b.BeginRun(key);
    b.QueryConfig(key, seenBySecond);
    b.UpdateConfig(key, seenBySecond + ", second run");
    secondBegan = secondBegan && b.CommitRun();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Stored(key), "") << "nothing is seen before the commit";
  ASSERT_TRUE(a.CommitRun()) << a.LastError();
  run.join();
  EXPECT_TRUE(secondBegan) << b.LastError();
  EXPECT_EQ(seenBySecond, "first run");
  EXPECT_EQ(Stored(key), "first run, second run");

  // Later runs on the same connections (the lock taken in one message with
  // the BEGIN) keep out of each other as the first ones did.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(a.BeginRun(key)) << a.LastError();
    ASSERT_EQ(a.QueryConfig(key, text), 0);
    ASSERT_EQ(a.UpdateConfig(key, text + " a"), 0) << a.LastError();
    std::thread later([&] {
      std::string seen;
      if (b.BeginRun(key) && b.QueryConfig(key, seen) == 0 &&
          b.UpdateConfig(key, seen + " b") == 0) {
        b.CommitRun();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(a.CommitRun()) << a.LastError();
    later.join();
  }
  EXPECT_EQ(Stored(key), "first run, second run a b a b a b");
}

TEST_F(PostgresPeer, ALockThatDoesNotComeInTimeEndsTheRunWithTheReason) {
  auto holder = Open();
  auto waiter = Open(200);
  PostgresConfigTable& a = holder->Concrete().Table();
  PostgresConfigTable& b = waiter->Concrete().Table();
  const LocalConfigKey key = {"op", "site"};
  for (int round = 0; round < 2; ++round) {  // the first lock, then one sent with BEGIN
    ASSERT_TRUE(b.BeginRun(key)) << b.LastError();
    ASSERT_TRUE(b.CommitRun()) << b.LastError();
    ASSERT_TRUE(a.BeginRun(key)) << a.LastError();
    EXPECT_FALSE(b.BeginRun(key));
    EXPECT_TRUE(Contains(b.LastError(), "statement timeout")) << b.LastError();
    EXPECT_FALSE(b.InRun());
    a.EndRun();
  }
  EXPECT_EQ(b.InsertConfig(key, "after the waits"), 0) << b.LastError();
}

TEST_F(PostgresPeer, AFailureInsideARunStoresNothingAndIsTheReasonGiven) {
  auto peer = Open();
  PostgresConfigTable& table = peer->Concrete().Table();
  const LocalConfigKey key = {"op", "site"};
  ASSERT_EQ(table.InsertConfig(key, "before"), 0);
  ASSERT_TRUE(table.BeginRun(key)) << table.LastError();
  EXPECT_EQ(table.UpdateConfig(key, "changed in the run"), 0);
  EXPECT_NE(table.UpdateConfig({"op", "\xff"}, "not UTF-8"), 0);
  const std::string reason = table.LastError();
  EXPECT_NE(table.UpdateConfig(key, "after the failure"), 0) << "the transaction has failed";
  EXPECT_FALSE(table.CommitRun());
  EXPECT_EQ(table.LastError(), reason);
  EXPECT_TRUE(Contains(reason, "invalid byte sequence")) << reason;
  EXPECT_FALSE(table.InRun());
  EXPECT_EQ(Stored(key), "before");
  std::string text;
  EXPECT_EQ(table.QueryConfig(key, text), 0) << "the connection serves again";
  EXPECT_EQ(text, "before");
}

// A caller that could not read what is stored (the plugin then takes the
// user for a new one and stores the defaults) must not replace it unseen.
TEST_F(PostgresPeer, AWriteAfterAFailedQueryOfTheSameKeyIsRefused) {
  auto peer = Open(200);
  PostgresConfigTable& table = peer->Concrete().Table();
  const LocalConfigKey key = {"op", "site"};
  ASSERT_EQ(table.InsertConfig(key, "the user's settings"), 0);
  {
    SqlSession locker(store.Server().Uri(store.Database()));
    ASSERT_TRUE(locker.Run("BEGIN; LOCK TABLE local_config IN ACCESS EXCLUSIVE MODE"));
    std::string text;
    EXPECT_NE(table.QueryConfig(key, text), 0);
    EXPECT_TRUE(Contains(table.LastError(), "statement timeout")) << table.LastError();
    locker.Run("COMMIT");
  }
  EXPECT_NE(table.InsertConfig(key, "defaults"), 0);
  EXPECT_TRUE(Contains(table.LastError(), "could not be read first")) << table.LastError();
  EXPECT_EQ(table.InsertConfig({"another", "site"}, "other keys are written"), 0);
  EXPECT_EQ(Stored(key), "the user's settings");
  std::string text;
  EXPECT_EQ(table.QueryConfig(key, text), 0);
  EXPECT_EQ(table.UpdateConfig(key, "written once read"), 0) << table.LastError();
  EXPECT_EQ(Stored(key), "written once read");
}

TEST_F(PostgresPeer, AConnectionTheServerEndedIsOpenedAgainOutsideARun) {
  auto peer = Open();
  PostgresConfigTable& table = peer->Concrete().Table();
  ASSERT_EQ(table.InsertConfig({"op", "site"}, "before"), 0);
  std::string text;
  for (int i = 0; i < 3; ++i) {  // prepared by now: a new session has to prepare again
    ASSERT_EQ(table.QueryConfig({"op", "site"}, text), 0);
    ASSERT_EQ(table.UpdateConfig({"op", "site"}, "before"), 0);
  }
  ASSERT_EQ(store.Admin().Value("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                " WHERE datname = current_database() AND pid <> pg_backend_pid()"),
            "1");
  EXPECT_EQ(table.QueryConfig({"op", "site"}, text), 0) << table.LastError();
  EXPECT_EQ(text, "before");
  EXPECT_EQ(table.QueryConfig({"op", "site"}, text), 0) << table.LastError();
  EXPECT_EQ(table.UpdateConfig({"op", "site"}, "after"), 0) << table.LastError();
  EXPECT_EQ(Stored({"op", "site"}), "after");
}

// The server stopped in the middle of a run: the run fails, saying so,
// nothing of it is stored, and once the server is back the same peer works.
// A query of a document also reads the site policy and the field scopes
// that a load asks for next, in the same statement. What the next
// QueryFieldScopes and QueryPolicy answer must be what is stored, whatever
// the names hold, and what the table itself or another connection stores
// after that must not be hidden by what was read ahead.
TEST_F(PostgresPeer, WhatAQueryOfADocumentReadsAheadIsWhatIsStoredAndNeverStandsInForALaterChange) {
  // The tables exist before the peer opens, so that it learns what its
  // role may read when it opens.
  Open();
  ASSERT_TRUE(store.Admin().Run(
      "INSERT INTO local_config_field_scope VALUES"
      " ('Video.PreviewWndSplitNum', 'workstation'), ('Odd \"name\" \\ \u00e9', 'roaming')"))
      << store.Admin().Error();
  const LocalConfigKey key = {"op", "site"};
  const LocalConfigKey nobody = {"nobody", "site"};
  struct Case {
    const char* query;
    bool stored;
  };
  const Case cases[] = {{"QueryConfig", true},
                        {"QueryCurrent", true},
                        {"QueryConfig", false},
                        {"QueryCurrent", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + (c.stored ? " of a stored row" : " of no row"));
    auto peer = Open();
    PostgresConfigTable& table = peer->Concrete().Table();
    ASSERT_EQ(table.UpdateConfig(key, "the document"), 0) << table.LastError();
    std::int64_t revision = -1;
    ASSERT_EQ(table.StorePolicy("", "{\"locks\":1}", revision), 0) << table.LastError();
    const auto query = [&] {
      std::string text;
      std::string storedAt;
      std::int64_t number = 0;
      const LocalConfigKey& which = c.stored ? key : nobody;
      const int read = std::string(c.query) == "QueryConfig"
                           ? table.QueryConfig(which, text)
                           : table.QueryCurrent(which, text, number, storedAt);
      EXPECT_EQ(read, 0) << table.LastError();
      EXPECT_EQ(text, c.stored ? "the document" : "");
      EXPECT_EQ(number > 0, c.stored && std::string(c.query) == "QueryCurrent");
    };
    std::map<std::string, bool> scopes;
    std::string policy;

    query();
    ASSERT_EQ(table.QueryPolicy(policy), 0) << table.LastError();
    EXPECT_EQ(policy, "{\"locks\":1}");
    ASSERT_EQ(table.QueryFieldScopes(scopes), 0) << table.LastError();
    const std::map<std::string, bool> stored = {{"Odd \"name\" \\ \u00e9", false},
                                                {"Video.PreviewWndSplitNum", true}};
    EXPECT_EQ(scopes, stored);

    // Another connection changes a scope: the next ask sees it, although
    // nothing was read since the document.
    ASSERT_TRUE(store.Admin().Run(
        "UPDATE local_config_field_scope SET scope = 'roaming'"
        " WHERE name = 'Video.PreviewWndSplitNum'"))
        << store.Admin().Error();
    ASSERT_EQ(table.QueryFieldScopes(scopes), 0) << table.LastError();
    EXPECT_FALSE(scopes.at("Video.PreviewWndSplitNum"));

    // Read ahead, then changed by the table itself before it is asked.
    query();
    ASSERT_EQ(table.StoreFieldScope("Video.PreviewWndSplitNum", true), 0) << table.LastError();
    ASSERT_EQ(table.QueryFieldScopes(scopes), 0) << table.LastError();
    EXPECT_TRUE(scopes.at("Video.PreviewWndSplitNum"));

    // Read ahead, then the policy stored by the table before it is asked.
    query();
    ASSERT_EQ(table.StorePolicy("{\"locks\":1}", "{\"locks\":2}", revision), 0)
        << table.LastError();
    ASSERT_EQ(table.QueryPolicy(policy), 0) << table.LastError();
    EXPECT_EQ(policy, "{\"locks\":2}");

    // None stored: none read ahead.
    ASSERT_TRUE(store.Admin().Run("DELETE FROM local_config_field_scope; DELETE FROM"
                                  " local_config_policy"))
        << store.Admin().Error();
    query();
    ASSERT_EQ(table.QueryFieldScopes(scopes), 0) << table.LastError();
    EXPECT_TRUE(scopes.empty());
    ASSERT_EQ(table.QueryPolicy(policy), 0) << table.LastError();
    EXPECT_EQ(policy, "");
    ASSERT_TRUE(store.Admin().Run(
        "INSERT INTO local_config_field_scope VALUES"
        " ('Video.PreviewWndSplitNum', 'workstation'), ('Odd \"name\" \\ \u00e9', 'roaming')"))
        << store.Admin().Error();
  }
}

TEST(PostgresServerStop, ARunCutShortStoresNothingAndThePeerWorksOnceTheServerIsBack) {
  PrivateServer server;
  ASSERT_TRUE(server.Ready()) << server.Error();
  const std::string database = server.CreateDatabase();
  ASSERT_FALSE(database.empty()) << server.Error();
  PeerOf<PostgresDBManager> peer(server.Uri(database));
  ASSERT_TRUE(peer.Opened()) << peer.LastError();
  PostgresConfigTable& table = peer.Concrete().Table();
  const LocalConfigKey key = {"op", "site"};
  ASSERT_EQ(table.InsertConfig(key, "before"), 0);

  ASSERT_TRUE(table.BeginRun(key)) << table.LastError();
  EXPECT_EQ(table.UpdateConfig(key, "cut short"), 0) << table.LastError();
  ASSERT_TRUE(server.Stop()) << server.Error();
  EXPECT_FALSE(table.CommitRun());
  const std::string reason = table.LastError();
  EXPECT_TRUE(Contains(reason, "host '" + server.SocketDirectory() + "'")) << reason;
  EXPECT_TRUE(Contains(reason, "database '" + database + "'")) << reason;

  std::string text;
  EXPECT_NE(table.QueryConfig(key, text), 0) << "no server";
  ASSERT_TRUE(server.Start()) << server.Error();
  EXPECT_EQ(table.QueryConfig(key, text), 0) << table.LastError();
  EXPECT_EQ(text, "before");
  EXPECT_EQ(table.UpdateConfig(key, "after the restart"), 0) << table.LastError();
  EXPECT_EQ(SqlSession(server.Uri(database))
                .Value("SELECT document FROM local_config WHERE key_first = 'op'"),
            "after the restart");
}

}  // namespace
