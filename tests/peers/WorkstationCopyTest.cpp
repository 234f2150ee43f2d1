// A workstation's copy of the settings of a shared database: the merge of a
// change kept through an outage with the server's, the copy's files, and a
// host driving the plugin on the PostgreSQL peer while its server stops and
// starts again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <DocumentMerge.h>
#include <PostgresDBManager.h>
#include <SingleUserManager.h>
#include <WorkstationCopy.h>
#include <host/Host.h>
#include <local_config/LocalConfig.h>

#include <PrivateServer.h>
#include <SqlSession.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

#include "JsonText.h"
#include "CopyInput.h"
#include "ScratchDirectory.h"

namespace {

using LocalDBLogical::DocumentLeaf;
using LocalDBLogical::DocumentMerge;

std::string Text(const Json::Value& value) { return value.toStyledString(); }

// Each case: the base, this workstation's and the server's values of one
// field (null: absent), who changed it when, and what the merge keeps.
TEST(DocumentMerge, EachFieldTakesTheSideThatChangedItOrTheLaterChange) {
  const Json::Value none;
  const struct {
    const char* what;
    Json::Value base, here, server;
    const char* hereAt;
    const char* serverAt;
    Json::Value kept;
    bool conflict;
  } cases[] = {
      {"changed here only", 4, 9, 4, "2027-01-04T08:15:02Z", "", 9, false},
      {"changed on the server only", 4, 4, 16, "", "2027-01-04T08:16:00Z", 16, false},
      {"changed alike on both", 4, 9, 9, "2027-01-04T08:15:02Z", "2027-01-04T08:16:00Z", 9, false},
      {"both, the server later", 4, 9, 16, "2027-01-04T08:15:02Z", "2027-01-04T08:16:00Z", 16, true},
      {"both, here later", 4, 9, 16, "2027-01-04T08:17:00Z", "2027-01-04T08:16:00Z", 9, true},
      {"both at the same second: the stored value stays", 4, 9, 16, "2027-01-04T08:16:00Z",
       "2027-01-04T08:16:00Z", 16, true},
      {"removed here only", 4, none, 4, "2027-01-04T08:15:02Z", "", none, false},
      {"added on the server only", none, none, "x", "", "2027-01-04T08:16:00Z", "x", false},
      {"added on both, here later", none, true, false, "2027-01-05T00:00:00Z",
       "2027-01-04T08:16:00Z", true, true},
  };
  for (const auto& c : cases) {
    Json::Value base(Json::objectValue), here(Json::objectValue), server(Json::objectValue);
    // A field of another group that the server changed meanwhile is kept.
    base["TvWall"]["StayTime"] = 10;
    here["TvWall"]["StayTime"] = 10;
    server["TvWall"]["StayTime"] = 20;
    for (const auto& pair : {std::make_pair(&base, &c.base), std::make_pair(&here, &c.here),
                       std::make_pair(&server, &c.server)}) {
      (*pair.first)["RealMonitorInfo"]["Other"] = 1;
      if (!pair.second->isNull()) (*pair.first)["RealMonitorInfo"]["PreviewWndSplitNum"] = *pair.second;
    }
    const DocumentLeaf field{"RealMonitorInfo", "PreviewWndSplitNum"};
    const auto hereAt = [&](const DocumentLeaf& leaf) {
      return leaf == field ? std::string(c.hereAt) : std::string();
    };
    const auto serverAt = [&](const DocumentLeaf& leaf) {
      return leaf == field ? std::string(c.serverAt) : std::string("2027-01-04T08:16:30Z");
    };
    const LocalDBLogical::MergeOutcome outcome =
        DocumentMerge::Merge(Text(base), Text(here), Text(server), hereAt, serverAt);
    ASSERT_TRUE(outcome.merged) << c.what;
    const Json::Value merged = ParseJsonText(outcome.text);
    EXPECT_EQ(merged["RealMonitorInfo"].get("PreviewWndSplitNum", Json::Value()), c.kept)
        << c.what;
    EXPECT_EQ(merged["TvWall"]["StayTime"], 20) << c.what;
    EXPECT_EQ(merged["RealMonitorInfo"]["Other"], 1) << c.what;
    ASSERT_EQ(outcome.conflicts.size(), c.conflict ? 1u : 0u) << c.what;
    if (c.conflict) {
      EXPECT_EQ(outcome.conflicts[0].leaf, field) << c.what;
      EXPECT_EQ(outcome.conflicts[0].here, c.here) << c.what;
      EXPECT_EQ(outcome.conflicts[0].server, c.server) << c.what;
      EXPECT_EQ(outcome.conflicts[0].keptHere, c.kept == c.here) << c.what;
    }
  }
  // A text that is not a JSON object cannot be merged leaf by leaf.
  for (const char* odd : {"<RealMonitorInfo/>", "[1]", ""}) {
    EXPECT_FALSE(DocumentMerge::Merge("{}", odd, "{}", nullptr, nullptr).merged) << odd;
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A record comes back as written, in a private file of a private folder,
// for its own store and key only; a damaged file is told, not taken.
TEST(WorkstationCopy, RecordsComeBackWholeAndPrivate) {
  ScratchDirectory scratch;
  const std::string folder = scratch.File("copies");
  const LocalDBLogical::WorkstationCopy copy(folder);
  LocalDBLogical::CopyRecord record;
  record.store = "postgresql://site/db";
  record.key = {"al\nice", "srv:1"};
  record.document = "{\"a\": {\"b\": 1}}\n";
  record.revision = 12;
  record.storedAt = "2027-01-04T08:12:31Z";
  record.hasPending = true;
  record.pendingDocument = "{\"a\": {\"b\": 2}}\n";
  record.pendingWorkstation = "ws-07";
  record.pendingSince = "2027-01-04T08:15:02Z";
  record.changedAt[{"a", "b"}] = "2027-01-04T08:15:02Z";
  record.merges.push_back({14, 13, "2027-01-04T09:00:00Z", {"a.b: changed here and there"}});
  std::string error;
  ASSERT_TRUE(copy.Write(record, error)) << error;
  EXPECT_EQ(ModeOf(folder), 0700u);
  const std::string path = copy.PathFor(record.store, record.key);
  EXPECT_EQ(ModeOf(path), 0600u);

  LocalDBLogical::CopyRecord back;
  ASSERT_EQ(copy.Read(record.store, record.key, back, error), 0) << error;
  EXPECT_EQ(LocalDBLogical::WorkstationCopy::Serialize(back),
            LocalDBLogical::WorkstationCopy::Serialize(record));
  EXPECT_EQ(copy.Read("postgresql://other/db", record.key, back, error), 1) << "another store";
  EXPECT_EQ(copy.Read(record.store, {"alice", "srv:1"}, back, error), 1) << "another key";

  for (const std::string& damage :
       {std::string(), std::string("{"), std::string("[]"),
        LocalDBLogical::WorkstationCopy::Serialize(record).substr(0, 40)}) {
    {
      std::ofstream out(path, std::ios::trunc);
      out << damage;
    }
    EXPECT_EQ(copy.Read(record.store, record.key, back, error), -1) << damage;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  }
  // Another writer's record in place of the one written and read here (of
  // the same length) is the one read, and so is the first one once back.
  LocalDBLogical::CopyRecord other = record;
  other.revision = 13;
  for (const LocalDBLogical::CopyRecord* written : {&other, &record}) {
    {
      std::ofstream out(path, std::ios::trunc);
      out << LocalDBLogical::WorkstationCopy::Serialize(*written);
    }
    ASSERT_EQ(copy.Read(record.store, record.key, back, error), 0) << error;
    EXPECT_EQ(back.revision, written->revision);
  }
}

// The fuzz target's seeds and the inputs that once ended it, replayed the
// target's way; the seeds are records the reader takes.
TEST(WorkstationCopy, FuzzSeedsAndRegressionsReplay) {
  std::size_t taken = 0;
  for (const char* folder : {"/seeds/copies", "/regressions/WorkstationCopyFuzzer"}) {
    const std::filesystem::path path = std::string(LC_FUZZ_DIR) + folder;
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      const std::string text = ReadFile(entry.path().string());
      fuzz_inputs::WorkstationCopyRecord(text);
      LocalDBLogical::CopyRecord record;
      if (std::string(folder) == "/seeds/copies") {
        EXPECT_TRUE(LocalDBLogical::WorkstationCopy::Parse(text, record)) << entry.path();
        ++taken;
      }
    }
  }
  EXPECT_GT(taken, 0u);
}

// The records the host's log received, for the test to look at.
struct LogRecords {
  std::mutex mutex;
  std::vector<PrintLog::Record> records;
  std::string Level2() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string lines;
    for (const auto& record : records) {
      if (record.level == 2) lines += record.message + "\n";
    }
    return lines;
  }
};

// A host on the PostgreSQL peer with a copy folder: a login with the server
// stopped loads the copy (the plugin answers 1, the log says so), a save
// answers success and is kept pending, and once the server is back the next
// load sends it.
TEST(WorkstationCopyHost, LoadsFromTheCopyAndSendsTheSaveKeptThroughAnOutage) {
  PrivateServer own;
  ASSERT_TRUE(own.Ready()) << own.Error();
  const std::string database = own.CreateDatabase();
  ASSERT_FALSE(database.empty()) << own.Error();
  ScratchDirectory scratch;
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(scratch.Path().string());
  LogRecords log;
  PrintLog::instance()->SetSink([&log](const PrintLog::Record& record) {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.records.push_back(record);
  });

  UserLogical::SingleUserManager users;
  users.Login("operator", "site");
  LocalDBLogical::PostgresDBManager peer;
  peer.KeepWorkstationCopy(scratch.File("copies"), "ws-host");
  ASSERT_TRUE(peer.Open(own.Uri(database))) << peer.LastError();
  peer.CopyTable()->SetRetryInterval(std::chrono::milliseconds(0));
  auto* plugin = dynamic_cast<OrqPluginAPI::IClientLogicalPluginAPI*>(Orq_Plugin_GetInstance());
  ASSERT_NE(plugin, nullptr);
  plugin->AddResourceManager(&users);
  plugin->AddResourceManager(&peer);
  plugin->Initialize();
  auto* config = dynamic_cast<LocalConfigLogical::ILocalConfig*>(plugin->GetResourceManager());
  auto* video = dynamic_cast<LocalConfigLogical::IVideoConfig*>(
      config->GetConfigInterface(LocalConfigLogical::Video));
  const auto panes = [&] {
    LocalConfigLogical::VideoConfigInfo info;
    video->GetConfig(info);
    return info.PreviewWndSplitNum;
  };
  const auto setPanes = [&](int value) {
    LocalConfigLogical::VideoConfigInfo info;
    video->GetConfig(info);
    info.PreviewWndSplitNum = value;
    video->SetConfig(info);
  };
  const auto storedPanes = [&] {
    SqlSession session(own.Uri(database));
    return ParseJsonText(session.Value("SELECT document FROM local_config"))["RealMonitorInfo"]
                                                                     ["PreviewWndSplitNum"]
                                                                         .asInt();
  };

  EXPECT_EQ(config->LoadLocalConfig(true), 0) << "a first login stores the defaults";
  setPanes(9);
  ASSERT_EQ(config->SaveLocalConfig(), 1) << peer.LastError();

  ASSERT_TRUE(own.Stop()) << own.Error();
  EXPECT_EQ(config->LoadLocalConfig(true), 1) << peer.LastError();
  EXPECT_EQ(panes(), 9);
  EXPECT_NE(log.Level2().find("using this workstation's copy of the settings of 'operator' at "
                              "'site' (revision 2, "),
            std::string::npos)
      << log.Level2();
  setPanes(16);
  EXPECT_EQ(config->SaveLocalConfig(), 1) << "kept pending: " << peer.LastError();
  LocalDBLogical::CopyRecord record;
  ASSERT_EQ(peer.CopyTable()->ReadCopy({"operator", "site"}, record), 0);
  EXPECT_TRUE(record.hasPending);
  EXPECT_EQ(record.pendingWorkstation, "ws-host");
  EXPECT_EQ(config->LoadLocalConfig(true), 1);
  EXPECT_EQ(panes(), 16) << "the pending change is what this workstation loads";

  ASSERT_TRUE(own.Start()) << own.Error();
  EXPECT_EQ(storedPanes(), 9) << "nothing reached the server while it was down";
  EXPECT_EQ(config->LoadLocalConfig(true), 1) << peer.LastError();
  EXPECT_EQ(panes(), 16);
  EXPECT_EQ(storedPanes(), 16) << "the next load sent what was pending";
  ASSERT_EQ(peer.CopyTable()->ReadCopy({"operator", "site"}, record), 0);
  EXPECT_FALSE(record.hasPending);
  EXPECT_EQ(peer.CopyTable()->SendPending({"operator", "site"}).state,
            LocalDBLogical::SyncOutcome::State::NothingPending);

  Common::CMessageLoopForUI::GetInstance()->RunPendingTasks();
  plugin->Uninitialize();
  plugin->RemoveResourceManager(&peer);
  plugin->RemoveResourceManager(&users);
  delete plugin;
  PrintLog::instance()->SetSink(nullptr);
}

// What the server gave a load or a save outside a run is copied after the
// answer, at the first of: the host's WriteRemembered, the next use of a
// user's copy, the start of a run, the table's end. Until then the copy
// holds what it held.
TEST(WorkstationCopyTable, TheServersDocumentIsCopiedAfterTheAnswer) {
  PrivateServer own;
  ASSERT_TRUE(own.Ready()) << own.Error();
  const std::string database = own.CreateDatabase();
  ASSERT_FALSE(database.empty()) << own.Error();
  ScratchDirectory scratch;
  using Table = LocalDBLogical::WorkstationCopyTable;
  const LocalDBLogical::LocalConfigKey key{"operator", "site"};
  // Null: the table goes, with its manager.
  const struct {
    const char* what;
    std::function<void(Table&)> then;
  } cases[] = {
      {"the host has shown the answer", [](Table& table) { EXPECT_TRUE(table.WriteRemembered()); }},
      {"a load of another user",
       [](Table& table) {
         std::string text;
         EXPECT_EQ(table.QueryConfig({"guest", "site"}, text), 0);
       }},
      {"a save of the same user",
       [&](Table& table) { EXPECT_EQ(table.UpdateConfig(key, "{\"b\":2}"), 0); }},
      {"a run begins",
       [&](Table& table) {
         EXPECT_TRUE(table.BeginRun(key));
         table.EndRun();
       }},
      {"the table goes", nullptr},
  };
  {
    // Stored by another workstation, whose copy is its own.
    LocalDBLogical::PostgresDBManager writer;
    writer.KeepWorkstationCopy(scratch.File("writer"), "ws-writer");
    ASSERT_TRUE(writer.Open(own.Uri(database))) << writer.LastError();
    ASSERT_EQ(writer.CopyTable()->InsertConfig(key, "{\"a\":1}"), 0) << writer.LastError();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = scratch.File("copies-" + std::to_string(&c - cases));
    const LocalDBLogical::WorkstationCopy copy(folder);
    std::string store;
    std::string text;
    const auto copied = [&] {
      LocalDBLogical::CopyRecord record;
      std::string error;
      ASSERT_EQ(copy.Read(store, key, record, error), 0) << error;
      EXPECT_EQ(record.document, text);
      EXPECT_FALSE(record.hasPending);
    };
    {
      LocalDBLogical::PostgresDBManager peer;
      peer.KeepWorkstationCopy(folder, "ws-host");
      ASSERT_TRUE(peer.Open(own.Uri(database))) << peer.LastError();
      store = peer.CopyTable()->StoreName();
      ASSERT_EQ(peer.CopyTable()->QueryConfig(key, text), 0) << peer.LastError();
      ASSERT_FALSE(text.empty());
      LocalDBLogical::CopyRecord record;
      std::string error;
      EXPECT_EQ(copy.Read(store, key, record, error), 1) << "copied before the answer was shown";
      if (c.then) {
        c.then(*peer.CopyTable());
        copied();
      }
    }
    if (!c.then) copied();
  }
}

// What waits to be copied never overwrites what another process on this
// workstation copied since (a later revision, a change kept pending); a
// change kept pending is on disk before its save answers.
TEST(WorkstationCopyTable, AWaitingCopyGivesWayToALaterRecord) {
  PrivateServer own;
  ASSERT_TRUE(own.Ready()) << own.Error();
  const std::string database = own.CreateDatabase();
  ASSERT_FALSE(database.empty()) << own.Error();
  ScratchDirectory scratch;
  const std::string folder = scratch.File("copies");
  const LocalDBLogical::LocalConfigKey key{"operator", "site"};
  LocalDBLogical::PostgresDBManager one, other;
  for (LocalDBLogical::PostgresDBManager* peer : {&one, &other}) {
    peer->KeepWorkstationCopy(folder, "ws-host");
    ASSERT_TRUE(peer->Open(own.Uri(database))) << peer->LastError();
    peer->CopyTable()->SetRetryInterval(std::chrono::milliseconds(0));
  }
  LocalDBLogical::WorkstationCopyTable& first = *one.CopyTable();
  LocalDBLogical::WorkstationCopyTable& second = *other.CopyTable();
  const LocalDBLogical::WorkstationCopy copy(folder);
  const std::string store = first.StoreName();
  LocalDBLogical::CopyRecord record;
  std::string error;

  ASSERT_EQ(first.InsertConfig(key, "{\"a\":1}"), 0) << first.LastError();
  ASSERT_EQ(second.UpdateConfig(key, "{\"a\":2}"), 0) << second.LastError();
  ASSERT_TRUE(second.WriteRemembered());
  ASSERT_TRUE(first.WriteRemembered());
  ASSERT_EQ(copy.Read(store, key, record, error), 0) << error;
  EXPECT_EQ(record.document, "{\"a\":2}") << "an older revision overwrote a later one";

  std::string text;
  ASSERT_EQ(first.QueryConfig(key, text), 0) << first.LastError();
  // Another process's change kept pending meanwhile, as an outage leaves it.
  record.hasPending = true;
  record.pendingDocument = "{\"a\":3}";
  record.pendingWorkstation = "ws-host";
  record.pendingSince = "2027-01-04T08:15:02Z";
  ASSERT_TRUE(copy.Write(record, error)) << error;
  ASSERT_TRUE(first.WriteRemembered());
  ASSERT_EQ(copy.Read(store, key, record, error), 0) << error;
  EXPECT_TRUE(record.hasPending) << "the server's document overwrote a pending change";
  EXPECT_EQ(record.pendingDocument, "{\"a\":3}");

  ASSERT_TRUE(own.Stop()) << own.Error();
  ASSERT_EQ(first.UpdateConfig(key, "{\"a\":4}"), 0) << first.LastError();
  ASSERT_EQ(copy.Read(store, key, record, error), 0) << error;
  EXPECT_TRUE(record.hasPending);
  EXPECT_EQ(record.pendingDocument, "{\"a\":4}") << "a pending change waited to be written";
}

}  // namespace
