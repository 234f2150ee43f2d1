// The JSON export of the stored document and of given records, and the import
// of a default configuration, through ILocalConfig.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "support/PluginHost.h"

namespace {

using namespace LocalConfigLogical;

// An empty text is the answer for a missing row, for a row that neither parser accepts, and for a
// missing user. The last case stores a readable {} so that only the log-out can explain the empty
// answer.
TEST(StoreExport, NothingToGiveGivesAnEmptyText) {
  PluginHost host;
  EXPECT_EQ(host.service->LoadConfigInfoToJson(), "") << "nothing stored";
  host.Stored() = "neither json nor <xml";
  EXPECT_EQ(host.service->LoadConfigInfoToJson(), "");
  host.users.LogOut();
  host.Stored() = "{}";
  EXPECT_EQ(host.service->LoadConfigInfoToJson(), "");
}

// The export parses the stored text, then sets the alarm section's map-flash table as a member of
// the root. While that table is empty the stored "replaced" survives; once it has entries the
// array takes its place, and unrelated members such as Extra pass through.
TEST(StoreExport, StoredJsonComesBackStyledWithTheMapFlashTableOnTop) {
  PluginHost host;
  host.Stored() = R"({"TvWall": {"StayTime": 12}, "MapFlashInfo": "replaced", "Extra": [1, 2.5]})";
  const Json::Value plain = ParseJsonText(host.service->LoadConfigInfoToJson());
  EXPECT_EQ(plain["TvWall"]["StayTime"], Json::Value(12));
  EXPECT_EQ(plain["MapFlashInfo"], Json::Value("replaced")) << "an empty alarm table adds nothing";

  AlarmLinkInfo alarm;
  alarm.MapFlashInfo = {{3, true}, {1, false}};
  host.Alarm()->SetConfig(alarm, false);  // the pending record counts
  const std::string text = host.service->LoadConfigInfoToJson();
  const Json::Value root = ParseJsonText(text);
  EXPECT_EQ(root["TvWall"]["StayTime"], Json::Value(12));
  EXPECT_EQ(root["Extra"][1], Json::Value(2.5));
  // Entries come out by ascending id, not in the order given: {3, true}, {1, false} puts id 1
  // first. Both members are text, the flag as "0" or "1".
  Json::Value expected(Json::arrayValue);
  expected[0]["id"] = "1";
  expected[0]["flash"] = "0";
  expected[1]["id"] = "3";
  expected[1]["flash"] = "1";
  EXPECT_EQ(root["MapFlashInfo"], expected);
  // Parsing the text and styling it again must give the same text, which pins the layout as well
  // as the values.
  EXPECT_EQ(text, root.toStyledString());
}

// An array root has no named members, so there is nowhere to put MapFlashInfo. The alarm table is
// filled first to show that it is left out because of the root's type and not because it is empty.
TEST(StoreExport, NonObjectRootIsGivenWithoutTheMapFlashTable) {
  PluginHost host;
  AlarmLinkInfo alarm;
  alarm.MapFlashInfo = {{1, true}};
  host.Alarm()->SetConfig(alarm, true);
  host.Stored() = "[1, 2]";
  EXPECT_EQ(ParseJsonText(host.service->LoadConfigInfoToJson()), ParseJsonText("[1, 2]"));
}

TEST(StoreExport, LegacyXmlIsConvertedByGenericRules) {
  PluginHost host;
  // On Linux a backslash is an ordinary character in a name, so this makes one directory called
  // x\y. RecPath names it and comes back with forward slashes, while Path names nothing on this
  // machine and keeps its backslashes.
  boost::filesystem::create_directory(host.dataDir + "/x\\y");
  host.Stored() =
      "<RecordConfig a=\"1\"><RecMaxSize>1024</RecMaxSize><RecPath>" + host.dataDir +
      "/x\\y</RecPath><Path>C:\\none\\here</Path><Deep><Inner>5</Inner></Deep></RecordConfig>"
      "<Empty/><Twice><K>1</K></Twice><Twice><K>2</K><K>3</K></Twice>";
  const Json::Value root = ParseJsonText(host.service->LoadConfigInfoToJson());
  // The generic conversion knows no key types, so 1024 stays text here.
  EXPECT_EQ(root["RecordConfig"]["RecMaxSize"], Json::Value("1024"));
  EXPECT_EQ(root["RecordConfig"]["RecPath"], Json::Value(host.dataDir + "/x/y"));
  EXPECT_EQ(root["RecordConfig"]["Path"], Json::Value("C:\\none\\here"));
  // Deep holds an element and no text of its own, so it becomes an empty text and Inner is lost:
  // nesting is followed for one level below the group.
  EXPECT_EQ(root["RecordConfig"]["Deep"], Json::Value(""));
  EXPECT_FALSE(root["RecordConfig"].isMember("a"));
  EXPECT_TRUE(root.isMember("Empty"));
  EXPECT_TRUE(root["Empty"].isNull());
  // Repeated names overwrite one another. K is read as 1, then 2, then 3, and the two Twice
  // elements leave a single member, so the root counts RecordConfig, Empty and Twice.
  EXPECT_EQ(root["Twice"]["K"], Json::Value("3"));
  EXPECT_EQ(root.size(), 3u);

  // The conversion logs each step at level 2, and the failed JSON attempt shows up as a level 6
  // record. Both are collected in one pass because the order of the level 2 lines matters below.
  std::vector<std::string> dumps;
  bool failedAsJson = false;
  for (const PrintLog::Record& record : host.log.Records()) {
    if (record.level == 6) failedAsJson = true;
    if (record.level != 2) continue;
    EXPECT_EQ(record.function, "LocalConfigLogical::LocalConfigManager::LoadConfigInfoToJson");
    EXPECT_EQ(record.file, "src/Logical/LocalConfigLogical/LocalConfigManager");
    dumps.push_back(record.message);
  }
  EXPECT_TRUE(failedAsJson) << "JSON is tried first";
  // The assertion stops the test before dumps[0], dumps[1] and back() are read from a list that is
  // too short.
  ASSERT_GE(dumps.size(), 3u);
  EXPECT_EQ(dumps[0], "xml node: RecordConfig");
  EXPECT_EQ(dumps[1], "xml child node: RecMaxSize");
  EXPECT_EQ(dumps.back().rfind("Local Config Json: ", 0), 0u);
}

// This export works on the records passed in and not on those the sections hold. The file record
// is also an output: its paths are filled with the fallback directories, so the caller must pass a
// variable it can read afterwards.
TEST(StoreExport, GivenRecordsWithTheFallbackDirectoriesWrittenBack) {
  PluginHost host;
  FileStorageInfo files;
  GeneralConfigInfo general;
  general.CPUOccupy = 61;
  const std::string text = host.service->PacketLocalConfigToJson(
      general, VideoConfigInfo(), TvWallConfigInfo(), AlarmLinkInfo(), files, KeyConfigInfo());
  const Json::Value root = ParseJsonText(text);
  EXPECT_EQ(root["RecordConfig"]["RecPath"], Json::Value(host.dataDir + "/Record"));
  EXPECT_EQ(files.strRecPath, host.dataDir + "/Record");
  // The picture directory carries a trailing slash and the record directory does not.
  EXPECT_EQ(files.strPath, host.dataDir + "/Picture/");
  EXPECT_EQ(root["RealMonitorInfo"]["CPUOccupy"], Json::Value(61));
  EXPECT_FALSE(root.isMember("VersionInfo"));
  EXPECT_FALSE(root.isMember("AlarmSchedule"));
  EXPECT_FALSE(host.HasStored());
  GeneralConfigInfo current;
  host.General()->GetConfig(current);
  EXPECT_EQ(current.CPUOccupy, 50) << "the sections' records are not read";
}

// An import replaces the default records and leaves the current ones alone, so CPUOccupy reads 80
// as default and 50 as current, and no observer hears of it.
TEST(StoreImport, ImportedRecordsBecomeTheDefaultsOnly) {
  PluginHost host;
  RecordingObserver<IGeneralConfigObserver> observer;
  host.General()->RegisterObserver(&observer);
  EXPECT_EQ(host.service->SetDefualtLocalConfigInfos(
                R"({"RealMonitorInfo": {"CPUOccupy": 80}, "VersionInfo": {"DefaultVersion": 99},
                    "AlarmSchedule": {"AlarmAutoDisplayPicture": 1}})", 3, false),
            0);
  GeneralConfigInfo current, defaults;
  host.General()->GetConfig(current);
  host.General()->GetDefaultConfig(defaults);
  EXPECT_EQ(current.CPUOccupy, 50);
  EXPECT_EQ(defaults.CPUOccupy, 80);
  VideoConfigInfo video;
  host.Video()->GetDefaultConfig(video);
  EXPECT_EQ(video.PreviewWndSplitNum, 0) << "a present group without the key reads 0";
  EXPECT_EQ(host.RunUi(), 0u);
  EXPECT_TRUE(observer.Kinds().empty());

  // Stored with the given version, not the document's own; AlarmSchedule kept.
  EXPECT_EQ(host.service->LoadLocalConfig(true), 0);
  // Nothing was stored before, so the load wrote the defaults. The version is the argument 3, not
  // the 99 inside the text.
  const Json::Value stored = host.StoredJson();
  EXPECT_EQ(stored["VersionInfo"]["DefaultVersion"].asInt64(), 3);
  EXPECT_EQ(stored["AlarmSchedule"]["AlarmAutoDisplayPicture"], Json::Value(1));
  EXPECT_EQ(stored["RealMonitorInfo"]["CPUOccupy"], Json::Value(80));
  host.General()->UnregisterObserver(&observer);
}

// Importing a version that is already in force answers 0 before the text is looked at, which is
// why a text that cannot be parsed succeeds here. Version 0 is exempt from that short cut.
TEST(StoreImport, SameVersionIsAlreadyInForceButVersionZeroAlwaysImports) {
  PluginHost host;
  ASSERT_EQ(host.service->SetDefualtLocalConfigInfos(R"({"ShortcutKey": {"PCShortcutKey": 1}})", 6, false), 0);
  host.log.Clear();
  EXPECT_EQ(host.service->SetDefualtLocalConfigInfos("not json at all", 6, false), 0);
  EXPECT_TRUE(host.log.Records().empty()) << "nothing parsed or logged";
  KeyConfigInfo key;
  host.Key()->GetDefaultConfig(key);
  EXPECT_EQ(key.PCShortcutKey, 1);

  // Two imports in a row with version 0 must both take effect. If the second were skipped as
  // already in force, the key would stay at 2.
  ASSERT_EQ(host.service->SetDefualtLocalConfigInfos(R"({"ShortcutKey": {"PCShortcutKey": 2}})", 0, false), 0);
  ASSERT_EQ(host.service->SetDefualtLocalConfigInfos(R"({"ShortcutKey": {"PCShortcutKey": 3}})", 0, false), 0);
  host.Key()->GetDefaultConfig(key);
  EXPECT_EQ(key.PCShortcutKey, 3);
}

// The first import moves StayTime away from its built-in 10, so the array has something to undo.
// The second uses another version to get past the short cut; the TvWall object inside the array is
// not searched.
TEST(StoreImport, ArrayTextMakesTheBuiltInDefaultsTheDefaults) {
  PluginHost host;
  ASSERT_EQ(host.service->SetDefualtLocalConfigInfos(R"({"TvWall": {"StayTime": 1}})", 1, false), 0);
  EXPECT_EQ(host.service->SetDefualtLocalConfigInfos("[{\"TvWall\": {}}]", 2, false), 0);
  TvWallConfigInfo tvWall;
  host.TvWall()->GetDefaultConfig(tvWall);
  EXPECT_EQ(tvWall.StayTime, 10);
}

// A failed parse must leave the version in force as it was. The parser logs first and the import
// adds its own line, hence the fixed order of the two records.
TEST(StoreImport, BadTextIsRefusedWithTwoLinesAndChangesNothing) {
  PluginHost host;
  ASSERT_EQ(host.service->SetDefualtLocalConfigInfos(R"({"TvWall": {"StayTime": 1}})", 5, true), 0);
  host.log.Clear();
  EXPECT_EQ(host.service->SetDefualtLocalConfigInfos("{\"TvWall\": ", 7, false), -1);
  const auto records = host.log.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, 6);
  EXPECT_EQ(records[0].function, "LocalConfigLogical::LocalConfigManager::ReadJsonString");
  EXPECT_EQ(records[1].level, 6);
  EXPECT_EQ(records[1].message, "Default Local config string is wrong");
  EXPECT_EQ(records[1].function, "LocalConfigLogical::LocalConfigManager::SetDefualtLocalConfigInfos");
  EXPECT_EQ(records[1].file, "src/Logical/LocalConfigLogical/LocalConfigManager");
  // Version 5 is still in force: the same import is short-cut, unparsed.
  host.log.Clear();
  // An answer of 0 for garbage proves that 5 was kept. Had the failed import recorded 7, this text
  // would have been parsed and refused with -1.
  EXPECT_EQ(host.service->SetDefualtLocalConfigInfos("garbage", 5, true), 0);
  EXPECT_TRUE(host.log.Records().empty());
}

// PluginHost(false) leaves Initialize to the test. The refused call must not remember version 4,
// or the same import after Initialize would be skipped and StayTime would not become 2.
TEST(StoreImport, RefusedBeforeInitializeChangesNothing) {
  PluginHost host(false);
  const std::string text = R"({"VersionInfo": {"DefaultVersion": 4}, "TvWall": {"StayTime": 2}})";
  EXPECT_EQ(host.service->SetDefualtLocalConfigInfos(text, 4, false), -1);
  EXPECT_TRUE(host.log.Records().empty()) << "no log line for missing sections";
  host.plugin->Initialize();
  EXPECT_EQ(host.service->SetDefualtLocalConfigInfos(text, 4, false), 0);
  TvWallConfigInfo tvWall;
  host.TvWall()->GetDefaultConfig(tvWall);
  EXPECT_EQ(tvWall.StayTime, 2) << "imported now, not taken as already in force";
}

}  // namespace
