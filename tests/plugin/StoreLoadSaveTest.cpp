// Loading and saving a user's configuration through ILocalConfig, with the
// tests' own peers and the UI loop played by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <SqliteDBManager.h>

#include "support/FolderFiles.h"
#include "support/PluginHost.h"

namespace {

using namespace LocalConfigLogical;
using Kinds = std::vector<std::int32_t>;

// The groups a complete stored document must hold. A section that stops writing one of its groups
// fails the first-login test by that group's name.
const char* const kAllGroups[] = {"VersionInfo", "BaseSettingInfo", "ShowSetting", "TalkConfInfo",
                                  "RealMonitorInfo", "Security", "AutoLockApp", "PicAccessInfo",
                                  "PlayBackInfo", "RecordConfig", "AlarmLink", "ShortcutKey",
                                  "TvWall", "AlarmSchedule"};

// LoadLocalConfig answers 1 when a stored document was applied, 0 when it fell back to storing the
// defaults, and -1 when it could not tell what is stored. A first login therefore gives 0 and the
// next load gives 1.
TEST(StoreLoad, FirstLoginStoresTheDefaultsThenLoadsThem) {
  PluginHost host;
  EXPECT_EQ(host.service->LoadLocalConfig(true), 0);
  ASSERT_TRUE(host.HasStored());
  EXPECT_EQ(host.database.memory.inserts, 1);
  const Json::Value stored = host.StoredJson();
  for (const char* group : kAllGroups) EXPECT_TRUE(stored[group].isObject()) << group;
  EXPECT_TRUE(stored["VersionInfo"]["DefaultVersion"].isIntegral());
  EXPECT_EQ(stored["VersionInfo"]["DefaultVersion"].asInt64(), 0);
  EXPECT_EQ(stored["AlarmSchedule"]["GetAlarmLinkActionChannel"], Json::Value(0));
  EXPECT_EQ(stored["AlarmSchedule"]["AlarmAutoDisplayPicture"], Json::Value(0));
  EXPECT_EQ(stored["RecordConfig"]["RecPath"].asString(), host.dataDir + "/Record");
  EXPECT_EQ(stored["RecordConfig"]["Path"].asString(), host.dataDir + "/Picture/");

  EXPECT_EQ(host.service->LoadLocalConfig(true), 1) << "a completed load";
  FileStorageInfo files;
  host.Files()->GetConfig(files);
  EXPECT_EQ(files.strRecPath, host.dataDir + "/Record");
  // The second load only reads; a second insert here would mean that the defaults were written
  // over a good document.
  EXPECT_EQ(host.database.memory.inserts, 1);
}

// Each case takes away one thing the service needs to find the user's row. Load and save must both
// answer -1, and no write or queued announcement may follow.
TEST(StoreLoad, MissingPeersOrUserAnswerMinusOneAndTouchNothing) {
  // The lambdas capture nothing, so they convert to plain function pointers and the table needs no
  // std::function.
  const struct {
    const char* what;
    void (*breakIt)(PluginHost&);
  } cases[] = {
      {"nobody logged in", [](PluginHost& h) { h.users.LogOut(); }},
      {"no user manager", [](PluginHost& h) { h.plugin->RemoveResourceManager(&h.users); }},
      {"no local database", [](PluginHost& h) { h.plugin->RemoveResourceManager(&h.database); }},
      {"no document table", [](PluginHost& h) { h.database.table = nullptr; }},
  };
  for (const auto& c : cases) {
    // A new host for each case keeps one removed peer from hiding the effect of the next.
    PluginHost host;
    c.breakIt(host);
    EXPECT_EQ(host.service->LoadLocalConfig(true), -1) << c.what;
    EXPECT_EQ(host.service->SaveLocalConfig(), -1) << c.what;
    EXPECT_EQ(host.service->LoadConfigInfoToJson(), "") << c.what;
    EXPECT_EQ(host.database.memory.inserts + host.database.memory.updates, 0) << c.what;
    EXPECT_EQ(host.RunUi(), 0u) << c.what;
  }
}

// Registers `observer` on the video section and changes the number of
// live-view panes through SetConfig: kind 10, not yet announced.
void ObserveAndChangePanes(PluginHost& host, RecordingObserver<IVideoConfigObserver>& observer,
                           std::int32_t panes) {
  host.Video()->RegisterObserver(&observer);
  VideoConfigInfo video;
  // Starting from the record in force keeps the other fields equal, so the pane count is the one
  // difference and kind 10 the one kind raised.
  host.Video()->GetConfig(video);
  video.PreviewWndSplitNum = panes;
  host.Video()->SetConfig(video);
}

// A table that cannot read the user's row tells nothing about what is
// stored: no load, save or export may go on as for a user without settings.
TEST(StoreLoad, FailedQueryChangesNothingAndWritesNothing) {
  const std::string document = R"({"RealMonitorInfo": {"PreviewWndSplitNum": 9}})";
  // A failed query may still hand back some text. The last two rows make sure that neither a
  // fragment nor a complete, parsable document is used when the query reported failure.
  const struct {
    const char* what;
    bool stored;
    const char* textOfTheFailedQuery;
  } cases[] = {
      {"a stored document, no text", true, ""},
      {"nothing stored, no text", false, ""},
      {"a stored document, part of a text", true, R"({"RealMonitorInfo": {"PreviewWndSpl)"},
      {"a stored document, another whole text", true, R"({"RealMonitorInfo": {}})"},
  };
  for (const auto& c : cases) {
    PluginHost host;
    if (c.stored) host.Stored() = document;
    RecordingObserver<IVideoConfigObserver> observer;
    // The unsaved 16 differs from the 9 in the stored document, so a load that applied anything
    // would show up in the pane count.
    ObserveAndChangePanes(host, observer, 16);
    VideoConfigInfo video;
    host.database.memory.failQueries = true;
    host.database.memory.failedQueryText = c.textOfTheFailedQuery;

    EXPECT_EQ(host.service->LoadLocalConfig(true), -1) << c.what;
    host.Video()->GetConfig(video);
    EXPECT_EQ(video.PreviewWndSplitNum, 16) << c.what << ": nothing applied";
    EXPECT_EQ(host.RunUi(), 0u) << c.what << ": nothing announced";
    EXPECT_EQ(host.service->LoadConfigInfoToJson(), "") << c.what;

    // A save ends as one that the table refused: nothing written, the
    // change in memory announced.
    EXPECT_EQ(host.service->SaveLocalConfig(), 0) << c.what;
    host.RunUi();
    EXPECT_EQ(observer.Kinds(), (Kinds{10})) << c.what;
    EXPECT_EQ(host.database.memory.inserts + host.database.memory.updates, 0) << c.what;
    EXPECT_EQ(host.HasStored(), c.stored) << c.what;
    if (c.stored) {
      EXPECT_EQ(host.Stored(), document) << c.what;
    }
    // One line is expected for each of the three calls made while queries fail. A count above
    // three would mean that a call queried again after the failure.
    const std::vector<std::string> messages = host.log.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Querying the Local Config failed (-1); nothing is changed"),
              3)
        << c.what << ": the load, the export and the save";

    // The same host goes on once queries work, which shows that the failure left nothing behind: a
    // stored document loads and gives 9, and a missing row is treated as a first login.
    host.database.memory.failQueries = false;
    EXPECT_EQ(host.service->LoadLocalConfig(true), c.stored ? 1 : 0) << c.what;
    host.Video()->GetConfig(video);
    EXPECT_EQ(video.PreviewWndSplitNum, c.stored ? 9 : VideoConfigInfo().PreviewWndSplitNum)
        << c.what << ": the next good query loads as usual";
    // The observer is declared after the host and so is destroyed before it. Its registration has
    // to end here, while the object still exists.
    host.Video()->UnregisterObserver(&observer);
  }
}

// The same through the SQLite peer, with the pages of the settings table
// overwritten on disk.
TEST(StoreLoad, DamagedDatabasePageIsNoNewUser) {
  // A row that cannot be read must not be mistaken for a missing row, since storing defaults in
  // its place would destroy what could still be recovered.
  PluginHost host;
  const std::string path = host.dataDir + "/settings.db";
  const std::string document = R"({"RealMonitorInfo": {"PreviewWndSplitNum": 9}})";
  {
    // The inner block closes this connection before the file is changed underneath it.
    LocalDBLogical::SqliteDBManager database;
    ASSERT_TRUE(database.Open(path)) << database.LastError();
    ASSERT_EQ(database.GetLocalConfigTable()->InsertConfig(host.UserKey(), document), 0);
  }
  // Page 1 holds the schema; every later page is the table or its key index.
  std::string bytes = ReadAll(path);
  // Keeping the first 4096 bytes leaves the schema readable, so Open still succeeds and the damage
  // is met only when the row is queried.
  const std::size_t page = 4096;
  ASSERT_GT(bytes.size(), page);
  std::fill(bytes.begin() + page, bytes.end(), '\xA5');
  {
    // The text written back has the length that was read, so the number of pages stays the same
    // and only their content is damaged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  LocalDBLogical::SqliteDBManager database;
  ASSERT_TRUE(database.Open(path)) << database.LastError();
  // The file-backed peer takes the place of the in-memory one. The swap is undone at the end,
  // because database is destroyed before the host that was given its address.
  host.plugin->RemoveResourceManager(&host.database);
  host.plugin->AddResourceManager(&database);

  EXPECT_EQ(host.service->LoadLocalConfig(true), -1);
  EXPECT_EQ(host.service->LoadConfigInfoToJson(), "");
  // The save answers 0, as for a refused write, and not -1: the user and the table were found, but
  // the row could not be read. The file comparison then proves that nothing was written.
  EXPECT_EQ(host.service->SaveLocalConfig(), 0);
  EXPECT_EQ(ReadAll(path), bytes) << "the damaged file is left for repair";
  host.plugin->RemoveResourceManager(&database);
  host.plugin->AddResourceManager(&host.database);
}

// SetConfig without its second argument leaves the change waiting. The save makes it current,
// writes the document and queues the announcement, which reaches the observer when the UI loop
// runs.
TEST(StoreSave, InsertsFirstThenUpdatesAndAnnouncesAtTheSave) {
  PluginHost host;
  RecordingObserver<IVideoConfigObserver> observer;
  ObserveAndChangePanes(host, observer, 16);
  host.RunUi();
  EXPECT_TRUE(observer.Kinds().empty()) << "nothing is announced before the save";

  EXPECT_EQ(host.service->SaveLocalConfig(), 1);
  EXPECT_EQ(host.database.memory.inserts, 1);
  host.RunUi();
  EXPECT_EQ(observer.Kinds(), (Kinds{10}));
  EXPECT_EQ(host.StoredJson()["RealMonitorInfo"]["PreviewWndSplitNum"], Json::Value(16));

  // The row exists now, so the second save updates it. The list of kinds accumulates, and {10}
  // with a single entry means that this save announced nothing new.
  EXPECT_EQ(host.service->SaveLocalConfig(), 1);
  EXPECT_EQ(host.database.memory.updates, 1);
  host.RunUi();
  EXPECT_EQ(observer.Kinds(), (Kinds{10})) << "each change announced once";
  host.Video()->UnregisterObserver(&observer);
}

// A host that names its workstation and itself to the peer finds both, and
// the user it runs as, on every revision its plugin stores: the defaults of
// the first login and each save.
TEST(StoreSave, EveryRevisionOfAHostsSavesNamesWhoStoredIt) {
  PluginHost host;
  LocalDBLogical::SqliteDBManager database;
  // The workstation and the program are given once to the peer and must appear on each revision,
  // whether a load or a save stored it.
  database.SetWorkstation("ws-host");
  database.SetProgram("test host 4.2");
  ASSERT_TRUE(database.Open(host.dataDir + "/settings.db")) << database.LastError();
  host.plugin->RemoveResourceManager(&host.database);
  host.plugin->AddResourceManager(&database);

  EXPECT_EQ(host.service->LoadLocalConfig(true), 0) << "the first login stores the defaults";
  TvWallConfigInfo tvWall;
  // Changing StayTime makes the saved document differ from the defaults stored at the first login.
  host.TvWall()->GetConfig(tvWall);
  tvWall.StayTime = 77;
  host.TvWall()->SetConfig(tvWall);
  EXPECT_EQ(host.service->SaveLocalConfig(), 1);
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  ASSERT_EQ(database.GetHistory()->ListRevisions(host.UserKey(), revisions), 0)
      << database.LastError();
  // One revision comes from the defaults that the load stored and one from the save.
  ASSERT_EQ(revisions.size(), 2u);
  for (const LocalDBLogical::ConfigRevision& revision : revisions) {
    EXPECT_EQ(revision.author.user, LocalDBLogical::RevisionAuthor::ProcessUser());
    EXPECT_EQ(revision.author.workstation, "ws-host") << revision.number;
    EXPECT_EQ(revision.author.program, "test host 4.2") << revision.number;
    // No role was set on this peer, so the field must be empty and not filled from one of the
    // other names.
    EXPECT_EQ(revision.author.role, "") << revision.number;
  }
  host.plugin->RemoveResourceManager(&database);
  host.plugin->AddResourceManager(&host.database);
}

// The answer reports the write and not the change in memory. The new StayTime has become current
// by then, so the observers have to be told even though the table refused the row.
TEST(StoreSave, RefusedWriteAnswersZeroAndStillAnnounces) {
  PluginHost host;
  host.database.memory.refuseWrites = true;
  RecordingObserver<ITvWallConfigObserver> observer;
  host.TvWall()->RegisterObserver(&observer);
  TvWallConfigInfo tvWall;
  tvWall.StayTime = 99;
  host.TvWall()->SetConfig(tvWall);
  EXPECT_EQ(host.service->SaveLocalConfig(), 0);
  host.RunUi();
  EXPECT_EQ(observer.Kinds(), (Kinds{5}));
  host.TvWall()->UnregisterObserver(&observer);
}

// The first login puts the sections back to the defaults only if those defaults were stored. With
// the write refused, CPUOccupy stays at 50 and does not become the imported 5.
TEST(StoreSave, RefusedResetKeepsTheCurrentRecords) {
  PluginHost host;
  GeneralConfigInfo defaults;
  defaults.CPUOccupy = 5;
  // A default configuration in force, then a first login whose write fails.
  ASSERT_EQ(host.service->SetDefualtLocalConfigInfos(
                R"({"RealMonitorInfo": {"CPUOccupy": 5}, "VersionInfo": {"DefaultVersion": 9}})", 4,
                false),
            0);
  host.database.memory.refuseWrites = true;
  EXPECT_EQ(host.service->LoadLocalConfig(true), 0);
  GeneralConfigInfo current;
  host.General()->GetConfig(current);
  EXPECT_EQ(current.CPUOccupy, 50);
  host.database.memory.refuseWrites = false;
  // Writes work again, and this save stores the current records. The version it stores is 4, from
  // the import's argument, and not the 9 in the text.
  EXPECT_EQ(host.service->SaveLocalConfig(), 1);
  EXPECT_EQ(host.StoredJson()["VersionInfo"]["DefaultVersion"].asInt64(), 4)
      << "the reset took the default version although its write failed";
}

// A reset is silent, both at once and at the save that follows it.
TEST(StoreReset, PutsEverySectionBackWithoutAnnouncing) {
  PluginHost host;
  RecordingObserver<IKeyConfigObserver> observer;
  host.Key()->RegisterObserver(&observer);
  KeyConfigInfo key{3};
  host.Key()->SetConfig(key);
  ASSERT_EQ(host.service->SaveLocalConfig(), 1);
  host.RunUi();
  // The first save announced the change to 3. Clearing the list leaves room only for kinds raised
  // by the reset or by the second save.
  observer.Clear();

  EXPECT_EQ(host.service->ResetLocalConfig(), 0);
  host.Key()->GetConfig(key);
  EXPECT_EQ(key.PCShortcutKey, 0);
  EXPECT_EQ(host.service->SaveLocalConfig(), 1);
  host.RunUi();
  EXPECT_TRUE(observer.Kinds().empty());
  EXPECT_EQ(host.StoredJson()["ShortcutKey"]["PCShortcutKey"], Json::Value(0));
  host.Key()->UnregisterObserver(&observer);
}

// The parameter is passed to LoadLocalConfig as its notify flag, so the same document is loaded
// once with it and once without.
class StoreLoadNotifyAll : public ::testing::TestWithParam<bool> {};

TEST_P(StoreLoadNotifyAll, DecidesWhetherTheQuietKindsAreAnnounced) {
  const bool notifyAll = GetParam();
  PluginHost host;
  RecordingObserver<IGeneralConfigObserver> general;
  RecordingObserver<IVideoConfigObserver> video;
  host.General()->RegisterObserver(&general);
  host.Video()->RegisterObserver(&video);
  // The document changes several fields at once. Some raise kinds that the flag can hold back,
  // others raise kinds it cannot, and the checks below count one kind at a time instead of
  // comparing whole lists.
  host.Stored() = R"({"BaseSettingInfo": {"TreeDisplayModel": 2, "PreviewSnapshot": 1,
      "ScreenSoultionRatio": 3, "AutoAdapt": 1, "ConnectType": 1, "StreamType": 1},
      "RealMonitorInfo": {"CPUOccupy": 50, "EnableIvs": {"AlOverlay": 0}}})";
  EXPECT_EQ(host.service->LoadLocalConfig(notifyAll), 1);
  GeneralConfigInfo record;
  host.General()->GetConfig(record);
  EXPECT_EQ(record.TreeDisplayModel, 2) << "applied either way";
  host.RunUi();
  const Kinds generalKinds = general.Kinds();
  const Kinds videoKinds = video.Kinds();
  // With the flag off, kinds 5 and 35 must be missing altogether; with it on, they come exactly
  // once. Kind 6 comes once in both runs.
  EXPECT_EQ(std::count(generalKinds.begin(), generalKinds.end(), 5), notifyAll ? 1 : 0);
  EXPECT_EQ(std::count(videoKinds.begin(), videoKinds.end(), 35), notifyAll ? 1 : 0);
  EXPECT_EQ(std::count(generalKinds.begin(), generalKinds.end(), 6), 1) << "never withheld";
  host.General()->UnregisterObserver(&general);
  host.Video()->UnregisterObserver(&video);
}

INSTANTIATE_TEST_SUITE_P(Both, StoreLoadNotifyAll, ::testing::Bool());

// The text breaks off after a comma, so it parses neither as JSON nor as XML and the defaults
// replace it. Since the user's text is overwritten, the log has to hold it in full, and the stored
// RecMaxSize turns from 77 into 1024.
TEST(StoreLoad, UnreadableDocumentIsLoggedWhole) {
  PluginHost host;
  host.Stored() = "{\"RecordConfig\": {\"RecMaxSize\": 77,";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 0);
  bool parseLine = false, wholeText = false;
  for (const PrintLog::Record& record : host.log.Records()) {
    // Finding the prefix at position 0 means "starts with"; the rest of the message is the
    // parser's own error text and is not pinned.
    if (record.level == 6 && record.message.rfind("Parse Json LocalConfig Failed error is ", 0) == 0 &&
        record.function == "LocalConfigLogical::LocalConfigManager::ReadJsonString") {
      parseLine = true;
    }
    if (record.level == 2 && record.message.find("{\"RecordConfig\": {\"RecMaxSize\": 77,") != std::string::npos) {
      wholeText = true;
    }
  }
  EXPECT_TRUE(parseLine);
  EXPECT_TRUE(wholeText);
  EXPECT_EQ(host.StoredJson()["RecordConfig"]["RecMaxSize"], Json::Value(1024)) << "replaced";
}

// JSON has to be tried before XML, because an XML parser could find an element in the <b/> inside
// this text. The answer 1 together with 77 shows that the document was read as JSON.
TEST(StoreLoad, JsonHoldingMarkupIsNotTakenForXml) {
  PluginHost host;
  host.Stored() = "{\"RecordConfig\": {\"RecMaxSize\": 77, \"RecPath\": \"<b/>\"}}";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 1);
  FileStorageInfo files;
  host.Files()->GetConfig(files);
  EXPECT_EQ(files.RecMaxSize, 77);
  EXPECT_EQ(files.strRecPath, "<b/>");
}

// An array counts as a readable document without groups, hence the answer 1. StayTime becomes the
// built-in 10, neither the 3 set before nor the 5 inside the array.
TEST(StoreLoad, ArrayRootAppliesTheBuiltInDefaults) {
  PluginHost host;
  TvWallConfigInfo tvWall;
  tvWall.StayTime = 3;
  host.TvWall()->SetConfig(tvWall);
  host.Stored() = "[1, 2, {\"TvWall\": {\"StayTime\": 5}}]";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 1);
  host.TvWall()->GetConfig(tvWall);
  EXPECT_EQ(tvWall.StayTime, 10);
}

// The legacy form is a row of sibling group elements without a common root. It is applied like a
// JSON document, and the next save rewrites the row as JSON.
TEST(StoreLoad, LegacyXmlLoadsAndIsStoredBackAsJson) {
  PluginHost host;
  host.Stored() =
      "<BaseSettingInfo><NetTimeAdjust>1</NetTimeAdjust><ConnectType>4</ConnectType></BaseSettingInfo>"
      "<Security><AutoLoginBtn>1</AutoLoginBtn></Security>"
      "<RecordConfig><RecMaxSize>2048</RecMaxSize><RecPath>/media/rec.mp4</RecPath></RecordConfig>"
      "<AlarmLink><MapFlashDurationTime>45</MapFlashDurationTime></AlarmLink>"
      "<ShortcutKey><PCShortcutKey>-2</PCShortcutKey></ShortcutKey>"
      "<TvWall><StayTime>x</StayTime></TvWall>"
      "<AlarmSchedule><AlarmAutoDisplayPicture>1</AlarmAutoDisplayPicture></AlarmSchedule>";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 1);
  GeneralConfigInfo general;
  host.General()->GetConfig(general);
  EXPECT_TRUE(general.NetTimeAdjust);
  EXPECT_TRUE(general.AutoLoginBtn) << "known by its name in any group";
  VideoConfigInfo video;
  host.Video()->GetConfig(video);
  EXPECT_EQ(video.ConnectType, 4);
  // The document has no Autoplay key and the field still reads 1, so a key that is absent from the
  // XML does not turn into 0.
  EXPECT_EQ(video.Autoplay, 1);
  FileStorageInfo files;
  host.Files()->GetConfig(files);
  EXPECT_EQ(files.RecMaxSize, 2048);
  EXPECT_EQ(files.strRecPath, "") << "a file name is no directory";
  AlarmLinkInfo alarm;
  host.Alarm()->GetConfig(alarm);
  EXPECT_EQ(alarm.MapFlashDurationTime, 45);
  KeyConfigInfo key;
  host.Key()->GetConfig(key);
  EXPECT_EQ(key.PCShortcutKey, -2);
  TvWallConfigInfo tvWall;
  host.TvWall()->GetConfig(tvWall);
  // A text without leading digits reads as 0 and does not fall back to the built-in 10.
  EXPECT_EQ(tvWall.StayTime, 0);

  EXPECT_EQ(host.service->SaveLocalConfig(), 1);
  const Json::Value stored = host.StoredJson();
  // The XML held plain text; after the save the values are JSON numbers.
  EXPECT_EQ(stored["BaseSettingInfo"]["NetTimeAdjust"], Json::Value(1));
  EXPECT_EQ(stored["RecordConfig"]["RecMaxSize"], Json::Value(2048));
  EXPECT_EQ(stored["AlarmLink"]["MapFlashDurationTime"], Json::Value(45));
  EXPECT_EQ(stored["AlarmSchedule"]["AlarmAutoDisplayPicture"], Json::Value(1));
  // The XML carried no version, so the saved document gets 0, as no defaults were imported.
  EXPECT_EQ(stored["VersionInfo"]["DefaultVersion"].asInt64(), 0);
}

// The last argument of the import turns on a version check for the next load. The stored version 3
// is below 5, so the document is replaced by the imported defaults and the load answers 0.
TEST(StoreLoad, DefaultVersionCheckReplacesAnOlderDocumentOnce) {
  PluginHost host;
  ASSERT_EQ(host.service->SetDefualtLocalConfigInfos(
                R"({"TvWall": {"StayTime": 33, "BindWndMode": 1, "ExceedWndToChangeStream": 9,
                    "DefaultStreamType": 1}})", 5, true),
            0);
  host.Stored() = R"({"VersionInfo": {"DefaultVersion": 3}, "TvWall": {"StayTime": 44}})";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 0);
  Json::Value stored = host.StoredJson();
  EXPECT_EQ(stored["VersionInfo"]["DefaultVersion"].asInt64(), 5);
  EXPECT_EQ(stored["TvWall"]["StayTime"], Json::Value(33));
  TvWallConfigInfo tvWall;
  host.TvWall()->GetConfig(tvWall);
  EXPECT_EQ(tvWall.StayTime, 33);

  // The check is off now: a document of any version is applied.
  host.Stored() = R"({"VersionInfo": {"DefaultVersion": 1}, "TvWall": {"StayTime": 44}})";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 1);
  host.TvWall()->GetConfig(tvWall);
  // Version 1 is older still, yet 44 is applied: the check was used up by the replacement above.
  EXPECT_EQ(tvWall.StayTime, 44);
}

// The comparison is strict. A document with version 5 equals the defaults' version and is kept,
// just like one with version 6.
TEST(StoreLoad, DocumentNotOlderThanTheDefaultsIsApplied) {
  for (std::int64_t stored : {5, 6}) {
    PluginHost host;
    ASSERT_EQ(host.service->SetDefualtLocalConfigInfos("{}", 5, true), 0);
    host.Stored() = "{\"VersionInfo\": {\"DefaultVersion\": " + std::to_string(stored) +
                    "}, \"ShortcutKey\": {\"PCShortcutKey\": 8}}";
    EXPECT_EQ(host.service->LoadLocalConfig(true), 1) << stored;
  }
}

// This document has no version to compare, so under a check it loses to version 2. Without a
// check, XML of this kind loads and answers 1.
TEST(StoreLoad, XmlDocumentUnderAVersionCheckIsReplaced) {
  PluginHost host;
  ASSERT_EQ(host.service->SetDefualtLocalConfigInfos("{}", 2, true), 0);
  host.Stored() = "<ShortcutKey><PCShortcutKey>4</PCShortcutKey></ShortcutKey>";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 0);
  EXPECT_EQ(host.StoredJson()["VersionInfo"]["DefaultVersion"].asInt64(), 2);
}

// The AlarmSchedule values survive a load followed by a save, but as flags: the 7 is written back
// as 1, and 0 stays 0.
TEST(StoreLoad, AlarmScheduleSurvivesTheRoundTrip) {
  PluginHost host;
  host.Stored() =
      R"({"AlarmSchedule": {"GetAlarmLinkActionChannel": 7, "AlarmAutoDisplayPicture": 0}})";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 1);
  EXPECT_EQ(host.service->SaveLocalConfig(), 1);
  const Json::Value stored = host.StoredJson();
  EXPECT_EQ(stored["AlarmSchedule"]["GetAlarmLinkActionChannel"], Json::Value(1));
  EXPECT_EQ(stored["AlarmSchedule"]["AlarmAutoDisplayPicture"], Json::Value(0));
}

// An AlarmLink group without MapFlashInfo has its table filled from the alarm type file. A
// document that has the member wins over the file.
TEST(StoreLoad, AlarmLinkWithoutMapFlashInfoTakesItFromTheAlarmTypeFile) {
  PluginHost host;
  host.WriteFile("AlarmTypeInfo.xml", SampleAlarmTypeFile());
  host.Stored() = R"({"AlarmLink": {"EnableAlarmSound": 1}})";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 1);
  AlarmLinkInfo alarm;
  host.Alarm()->GetConfig(alarm);
  EXPECT_EQ(alarm.MapFlashInfo, (MapFlashTable{{1, false}, {3, true}}));
  EXPECT_TRUE(alarm.AlarmTypeInfo.empty()) << "documents carry no per-type table";

  host.Stored() = R"({"AlarmLink": {"MapFlashInfo": [{"id": "8", "flash": "1"}]}})";
  EXPECT_EQ(host.service->LoadLocalConfig(true), 1);
  host.Alarm()->GetConfig(alarm);
  // The entries 1 and 3 from the first load are gone, so a loaded table replaces the current one
  // and is not merged into it.
  EXPECT_EQ(alarm.MapFlashInfo, (MapFlashTable{{8, true}}));
}

// The answer is -1 without a file, 1 when types were read, and 0 for a file that parses but lists
// no types.
TEST(StoreAlarmTypes, LoadAlarmTypeInfoRefreshesThePerTypeTable) {
  PluginHost host;
  EXPECT_EQ(host.service->LoadAlarmTypeInfo(), -1) << "no file yet";
  host.WriteFile("AlarmTypeInfo.xml", SampleAlarmTypeFile());
  EXPECT_EQ(host.service->LoadAlarmTypeInfo(), 1);
  AlarmLinkInfo alarm;
  host.Alarm()->GetConfig(alarm);
  ASSERT_EQ(alarm.AlarmTypeInfo.size(), 2u);
  EXPECT_EQ(alarm.AlarmTypeInfo.at(10).name, "Motion");
  EXPECT_EQ(alarm.AlarmTypeInfo.at(10).play_mode, 1);
  EXPECT_TRUE(alarm.MapFlashInfo.empty()) << "the map-flash table read here is thrown away";
  EXPECT_EQ(host.RunUi(), 0u) << "nothing announced here";

  host.WriteFile("AlarmTypeInfo.xml", "<MapFlashInfo/>");
  EXPECT_EQ(host.service->LoadAlarmTypeInfo(), 0);
}

// The round trip runs the second half in a process of its own, so that the
// stored text is read by a fresh plugin object.
std::string SelfPath() {
  // readlink does not end its result with a zero byte, so the string is built from the returned
  // length. On failure the length is not positive and the path is empty.
  char path[4096] = {0};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, n) : std::string();
}

// This is the second half of the round trip below and does nothing useful alone. It skips unless
// both variables are set, so an ordinary run of all tests is not affected.
TEST(StoreRoundTrip, ChildReloadsAndSavesAgain) {
  const char* in = std::getenv("LC_ROUNDTRIP_IN");
  const char* out = std::getenv("LC_ROUNDTRIP_OUT");
  if (in == nullptr || out == nullptr) GTEST_SKIP() << "runs only as the child of the round trip";
  PluginHost host;
  std::ifstream input(in, std::ios::binary);
  host.Stored().assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
  ASSERT_EQ(host.service->LoadLocalConfig(true), 1);
  ASSERT_EQ(host.service->SaveLocalConfig(), 1);
  // The temporary stream is closed at the end of the statement, so the whole text is in the file
  // before the process exits.
  std::ofstream(out, std::ios::binary) << host.Stored();
}

// The fields are given values that a reader falling back to defaults would lose, including a
// negative id and a negative shortcut key. The child loads and saves the text, and the two
// documents are compared byte by byte.
TEST(StoreRoundTrip, SavedTextReadsBackInAFreshProcessToTheSameText) {
  PluginHost host;
  GeneralConfigInfo general;
  general.CheckTime = 15;
  general.ZoneInfoDisplay = true;
  host.General()->SetConfig(general);
  VideoConfigInfo video;
  video.AlOverlay = false;
  video.Autoplay = 0;
  video.DisplayRecordType = 3;
  host.Video()->SetConfig(video);
  FileStorageInfo files;
  // Both paths lead to a directory that exists, which keeps the fallback directories from
  // replacing them.
  files.strRecPath = host.dataDir;
  files.strPath = host.dataDir + "/";
  files.RecordDragEnable = false;
  host.Files()->SetConfig(files);
  AlarmLinkInfo alarm;
  alarm.MapFlashInfo = {{-4, true}, {2, false}};
  alarm.LinkContentType = 6;
  host.Alarm()->SetConfig(alarm, true);
  KeyConfigInfo key{-9};
  host.Key()->SetConfig(key);
  ASSERT_EQ(host.service->SaveLocalConfig(), 1);
  const std::string first = host.Stored();

  const std::string inPath = host.dataDir + "/in.json", outPath = host.dataDir + "/out.json";
  std::ofstream(inPath, std::ios::binary) << first;
  // The filter makes the child run a single test. Its output is thrown away and only the exit
  // status is looked at.
  const std::string command = "LC_ROUNDTRIP_IN='" + inPath + "' LC_ROUNDTRIP_OUT='" + outPath +
                              "' '" + SelfPath() +
                              "' --gtest_filter=StoreRoundTrip.ChildReloadsAndSavesAgain >/dev/null 2>&1";
  // A skipped child would also exit with 0, but it would write no output file, and the comparison
  // with an empty text would then fail.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream output(outPath, std::ios::binary);
  const std::string second((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  EXPECT_EQ(second, first);
}

}  // namespace
