// The split of a stored document per workstation, on the texts that the
// contract's plain documents do not reach: forms it must leave alone, groups
// that are missing, keys inside EnableIvs, and a legacy XML document loaded
// over a document that holds other workstations' values.
#include <SqliteDBManager.h>
#include <WorkstationDocument.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "JsonText.h"
#include "ScratchDirectory.h"
#include "WorkstationDocumentChecks.h"

using LocalDBLogical::WorkstationDocument;

namespace {


const std::set<std::string> kFields = {"RecordConfig.RecPath",
                                       "RealMonitorInfo.EnableIvs.AlOverlay"};

TEST(WorkstationDocument, TextsThatAreNoJsonObjectPassUnchanged) {
  const std::string legacy =
      "<?xml version=\"1.0\"?><LocalConfig><RecordConfig><RecPath>/x</RecPath></RecordConfig>"
      "</LocalConfig>";
  // Nested past the JSON parser's limit, which throws rather than fails.
  const std::string deep =
      "{\"RecordConfig\":{\"RecPath\":\"/a\"},\"x\":" + std::string(3000, '[') + std::string(3000, ']') + "}";
  const std::string texts[] = {legacy, "[1, 2]", "\"text\"", "{ not json", "", "plain words", deep};
  for (const std::string& text : texts) {
    EXPECT_EQ(WorkstationDocument::ForWorkstation(text, "ws-a", kFields), text);
    EXPECT_EQ(WorkstationDocument::ForStore(text, "{}", "ws-a", kFields), text);
    EXPECT_EQ(WorkstationDocument::WithRoamingField(text, "ws-a", "RecordConfig.RecPath"), text);
    EXPECT_TRUE(WorkstationDocument::Values(text).empty()) << text;
  }
}

TEST(WorkstationDocument, ValuesGoOnlyIntoGroupsThatAreThere) {
  const struct {
    const char* what;
    const char* written;
    const char* recPath;    // as the workstation reads it back; null: absent
    const char* alOverlay;  // the same for EnableIvs.AlOverlay
  } cases[] = {
      {"both keys",
       R"({"RecordConfig":{"RecPath":"/a"},"RealMonitorInfo":{"EnableIvs":{"AlOverlay":1}}})", "/a",
       "1"},
      {"no EnableIvs object: made, as the plugin's writer makes it",
       R"({"RecordConfig":{"RecPath":"/a"},"RealMonitorInfo":{}})", "/a", nullptr},
      {"no RecordConfig group: none made for one key",
       R"({"RealMonitorInfo":{"EnableIvs":{"AlOverlay":0}}})", nullptr, "0"},
      {"a group that is no object", R"({"RecordConfig":7,"RealMonitorInfo":[]})", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string stored = WorkstationDocument::ForStore(c.written, "", "ws-a", kFields);
    const Json::Value raw = ParseJsonText(stored);
    EXPECT_FALSE(raw.isMember("RecordConfig") && raw["RecordConfig"].isObject() &&
                 raw["RecordConfig"].isMember("RecPath"))
        << c.what << ": a first store leaves no shared value\n"
        << stored;
    const Json::Value read = ParseJsonText(WorkstationDocument::ForWorkstation(stored, "ws-a", kFields));
    EXPECT_FALSE(read.isMember(WorkstationDocument::kMember)) << c.what;
    const Json::Value& record = read["RecordConfig"];
    const bool hasRec = record.isObject() && record.isMember("RecPath");
    EXPECT_EQ(hasRec ? record["RecPath"].asString() : "(none)", c.recPath ? c.recPath : "(none)")
        << c.what;
    const Json::Value& monitor = read["RealMonitorInfo"];
    const bool hasIvs = monitor.isObject() && monitor["EnableIvs"].isObject() &&
                        monitor["EnableIvs"].isMember("AlOverlay");
    EXPECT_EQ(hasIvs ? monitor["EnableIvs"]["AlOverlay"].asString() : "(none)",
              c.alOverlay ? c.alOverlay : "(none)")
        << c.what;
  }
}

// The plugin stores a legacy XML document as it was given, then its JSON
// form; the other workstations' values of the JSON document before the XML
// one are carried over to it.
TEST(WorkstationDocument, ALegacyDocumentLoadedKeepsTheOtherWorkstationsValues) {
  ScratchDirectory dir;
  LocalDBLogical::SqliteDBManager a;
  LocalDBLogical::SqliteDBManager b;
  ASSERT_TRUE(a.Open(dir.File("settings.db"))) << a.LastError();
  ASSERT_TRUE(b.Open(dir.File("settings.db"))) << b.LastError();
  a.SetWorkstation("ws-a");
  b.SetWorkstation("ws-b");
  const LocalDBLogical::LocalConfigKey key = {"op", "srv"};
  ASSERT_EQ(b.GetLocalConfigTable()->InsertConfig(key, R"({"RecordConfig":{"RecPath":"/b"}})"), 0);
  const std::string xml =
      "<LocalConfig><RecordConfig><RecPath>/x</RecPath></RecordConfig></LocalConfig>";
  ASSERT_EQ(a.GetLocalConfigTable()->UpdateConfig(key, xml), 0);
  std::string text;
  ASSERT_EQ(a.GetLocalConfigTable()->QueryConfig(key, text), 0);
  EXPECT_EQ(text, xml) << "the legacy form reads as it is stored";
  ASSERT_EQ(a.GetLocalConfigTable()->UpdateConfig(key, R"({"RecordConfig":{"RecPath":"/x"}})"), 0);
  ASSERT_EQ(b.GetLocalConfigTable()->QueryConfig(key, text), 0);
  EXPECT_EQ(ParseJsonText(text)["RecordConfig"]["RecPath"].asString(), "/b");
  ASSERT_EQ(a.GetLocalConfigTable()->QueryConfig(key, text), 0);
  EXPECT_EQ(ParseJsonText(text)["RecordConfig"]["RecPath"].asString(), "/x");
}

// A database of the time before the workstation fields may hold the legacy
// form: its folder was the roaming value, and stays what a workstation
// without a value of its own reads once the first save has converted it.
TEST(WorkstationDocument, ALegacyDocumentsFolderIsWhatOtherWorkstationsStartFrom) {
  const std::string xml =
      "<LocalConfig><RecordConfig><RecPath>/old</RecPath><RecPath>/last</RecPath>"
      "<RecMaxSize>5</RecMaxSize></RecordConfig></LocalConfig>";
  const std::string converted = WorkstationDocument::ForStore(
      R"({"RecordConfig":{"RecPath":"/a","RecMaxSize":5}})", xml, "ws-a", kFields);
  EXPECT_EQ(ParseJsonText(WorkstationDocument::ForWorkstation(converted, "ws-c",
                                                       kFields))["RecordConfig"]["RecPath"]
                .asString(),
            "/last")
      << "the plugin reads the last of a key given twice\n"
      << converted;
  EXPECT_EQ(ParseJsonText(WorkstationDocument::ForWorkstation(converted, "ws-a",
                                                       kFields))["RecordConfig"]["RecPath"]
                .asString(),
            "/a");
}

// The plugin's text is made in place where it can be: it loads what
// ForWorkstation's gives, keeps the stored bytes elsewhere, and never holds
// the member.
TEST(WorkstationDocument, ThePluginsTextReadsAsTheWholeOne) {
  const struct {
    const char* what;
    const char* stored;
    bool inPlace;  // the stored bytes kept outside the changes
  } cases[] = {
      {"own value replaces the group's",
       R"({"A":1,"RecordConfig":{"RecPath":"/shared","X":2},"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/mine"}},"Z":3})",
       true},
      {"member last", R"({"RecordConfig":{"RecPath":"/s"},"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/m"}}})",
       true},
      {"own value put into a group without it",
       R"({"RecordConfig":{"X":2},"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/m"}}})", true},
      {"into an empty group and EnableIvs",
       R"({"RealMonitorInfo":{"EnableIvs":{}},"RecordConfig":{},"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/m","RealMonitorInfo.EnableIvs.AlOverlay":1}}})",
       true},
      {"only another workstation's values",
       R"({"RecordConfig":{"RecPath":"/s"},"WorkstationValues":{"ws-b":{"RecordConfig.RecPath":"/b"}}})", true},
      {"a member that is no object", R"({"RecordConfig":{"RecPath":"/s"},"WorkstationValues":7})", true},
      {"comments and spaces around it",
       "{\"RecordConfig\" : {\"RecPath\" : \"/s\"} /* c */ ,\n \"WorkstationValues\" : /* d */ "
       "{\"ws-a\" : {\"RecordConfig.RecPath\" : \"/m\"}} // e\n}",
       true},
      {"an own value equal to the group's",
       R"({"RecordConfig":{"RecPath":"/s"},"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/s"}}})", true},
      {"no group for the value", R"({"B":1,"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/m"}}})", true},
      {"the member first", R"({"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/m"}},"RecordConfig":{}})",
       false},
      {"an EnableIvs object to be made",
       R"({"RealMonitorInfo":{},"WorkstationValues":{"ws-a":{"RealMonitorInfo.EnableIvs.AlOverlay":1}}})", false},
      {"the member twice",
       R"({"RecordConfig":{},"WorkstationValues":{"ws-a":{}},"Y":0,"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/m"}}})",
       false},
      {"the member's name escaped",
       R"({"RecordConfig":{"RecPath":"/s"},"Workstation\u0056alues":{"ws-a":{"RecordConfig.RecPath":"/m"}}})",
       false},
      {"a second member, its name escaped",
       R"({"RecordConfig":{},"Workstation\u0056alues":{"ws-a":{}},"Y":0,"WorkstationValues":{"ws-a":{"RecordConfig.RecPath":"/m"}}})",
       false},
  };
  for (const auto& c : cases) {
    const std::string plugin = WorkstationDocument::ForPlugin(c.stored, "ws-a", kFields);
    const std::string whole = WorkstationDocument::ForWorkstation(c.stored, "ws-a", kFields);
    EXPECT_EQ(ParseJsonText(plugin), ParseJsonText(whole)) << c.what << "\n" << plugin;
    EXPECT_EQ(plugin.find(WorkstationDocument::kMember), std::string::npos) << c.what;
    if (c.inPlace) {
      // What lies before the first change is the stored text's.
      EXPECT_EQ(plugin.substr(0, 3), std::string(c.stored).substr(0, 3)) << c.what;
      EXPECT_NE(plugin, whole) << c.what;
    } else {
      EXPECT_EQ(plugin, whole) << c.what;
    }
  }
  // A text without the member is handed on as it is, unparsed.
  const std::string plain = R"({"RecordConfig":{"RecPath":"/s"}}  )";
  EXPECT_EQ(WorkstationDocument::ForPlugin(plain, "ws-a", kFields), plain);
}

// The inputs that once ended the fuzz target, each split at its first NUL
// into a stored document and one written over it, as the target does.
TEST(WorkstationDocument, FuzzRegressionsReplay) {
  const std::filesystem::path folder =
      std::string(LC_FUZZ_DIR) + "/regressions/WorkstationDocumentFuzzer";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    workstation_document_checks::Check(input);
  }
}

}  // namespace
