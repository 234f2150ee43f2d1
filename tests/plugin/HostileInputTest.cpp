// Input made to hurt: keys, documents and alarm type files holding quotes,
// format sequences, new lines, huge texts, deep nesting, numbers at and past
// the integer edges, and markup declarations. Each gets the answer the rules
// give, leaves the other users' documents as they were, and reaches the log
// verbatim.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include <pugixml.hpp>

#include "support/PluginHost.h"

namespace {

using namespace LocalConfigLogical;

const std::string k64KiB(64 * 1024, 'x');
// Quotes of both kinds, format sequences that would read or write memory if
// taken for a format, a new line, markup and a backslash.
const std::string kNasty = "o'b\"rien %s%n%x%%%1$s\n<&>\\";

// A table of several users' documents; the host's user is one of them or a
// new one. Every test ends by checking that the others are byte for byte
// what they were.
class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    others_ = {
        {{"alice", "10.0.0.1"}, "{\"ShowSetting\": {\"AutoLoginBtn\": 1}}"},
        {{"bob", "10.0.0.2"}, "<ShowSetting><AutoLoginBtn>0</AutoLoginBtn></ShowSetting>"},
        // Differs from a hostile key below only by what follows the quote.
        {{"o'b\"rien", "10.0.0.3"}, "not a document at all"},
        {{"", ""}, "{}"},
    };
    for (const auto& entry : others_) host_.database.memory.documents[entry.first] = entry.second;
  }
  void TearDown() override {
    for (const auto& entry : others_) {
      EXPECT_EQ(host_.database.memory.documents[entry.first], entry.second)
          << "another user's document changed: " << entry.first.first.substr(0, 40);
    }
  }

  void LogInAs(const std::string& name, const std::string& server) {
    host_.users.LogIn(name, server);
    ASSERT_EQ(others_.count({name, server}), 0u);
  }
  std::string& DocumentOf(const std::string& name, const std::string& server) {
    return host_.database.memory.documents[{name, server}];
  }
  bool Logged(int level, const std::string& message) {
    for (const PrintLog::Record& record : host_.log.Records()) {
      if (record.level == level && record.message == message) return true;
    }
    return false;
  }

  PluginHost host_;
  std::map<LocalDBLogical::LocalConfigKey, std::string> others_;
};

TEST_F(HostileInput, UserNamesAndServerAddressesAreKeysAsTheyStand) {
  const struct {
    const char* what;
    std::string name;
    std::string server;
  } users[] = {
      {"quotes and format sequences", kNasty, "10.0.0.3"},
      {"a new line in the server address", "carol", "10.0.0.4\n10.0.0.5"},
      {"format sequences in the server address", "dave", "%s:%n"},
      {"64 KiB of name", k64KiB, "10.0.0.6"},
      {"64 KiB of server address", "erin", k64KiB},
  };
  for (const auto& user : users) {
    SCOPED_TRACE(user.what);
    LogInAs(user.name, user.server);
    EXPECT_EQ(host_.service->LoadLocalConfig(true), 0) << "a first login stores the defaults";
    ASSERT_FALSE(DocumentOf(user.name, user.server).empty());

    TvWallConfigInfo tvWall;
    host_.TvWall()->GetConfig(tvWall);
    tvWall.StayTime = 77;
    host_.TvWall()->SetConfig(tvWall);
    EXPECT_EQ(host_.service->SaveLocalConfig(), 1);
    EXPECT_EQ(ParseJsonText(DocumentOf(user.name, user.server))["TvWall"]["StayTime"],
              Json::Value(77));
    EXPECT_EQ(host_.service->LoadLocalConfig(true), 1);
    EXPECT_FALSE(host_.service->LoadConfigInfoToJson().empty());
    host_.RunUi();
  }
}

TEST_F(HostileInput, DirectoriesReachTheLogVerbatim) {
  LogInAs("frank", "10.0.0.7");
  const struct {
    std::string path;
    bool missing;  // else its existence cannot be told (too long a name), and it is kept
  } cases[] = {{kNasty, true}, {"/no/such/" + k64KiB, false}};
  for (const auto& c : cases) {
    host_.log.Clear();
    FileStorageInfo files;
    files.strRecPath = c.path;
    host_.Files()->SetConfig(files);
    EXPECT_EQ(host_.service->SaveLocalConfig(), 1);
    host_.Files()->GetConfig(files);
    if (c.missing) {
      EXPECT_TRUE(Logged(4, "filePath[" + c.path + "] is not exist."));
      EXPECT_TRUE(Logged(4, "m_fileStorageInfo.strRecPath[" + c.path + "], use default path!!!!!"));
      EXPECT_EQ(files.strRecPath, host_.dataDir + "/Record") << "the fallback";
    } else {
      EXPECT_TRUE(Logged(4, "filePath[" + c.path + "] exist."));
      EXPECT_EQ(files.strRecPath, c.path);
    }
  }
  host_.RunUi();
}

// A valid document of the store's with an extra member of `padding` bytes.
std::string PaddedDocument(const std::string& group, std::size_t padding) {
  return "{\"TvWall\": {\"StayTime\": 42}, \"" + group + "\": {\"Padding\": \"" +
         std::string(padding, 'p') + "\"}}";
}

TEST_F(HostileInput, TenMiBDocuments) {
  const std::size_t kTenMiB = 10u * 1024 * 1024;
  LogInAs("grace", "10.0.0.8");

  // Read as any document: the unknown member is passed over.
  for (const char* group : {"TvWall2", "ShortcutKey"}) {
    DocumentOf("grace", "10.0.0.8") = PaddedDocument(group, kTenMiB);
    EXPECT_EQ(host_.service->LoadLocalConfig(true), 1) << group;
    TvWallConfigInfo tvWall;
    host_.TvWall()->GetConfig(tvWall);
    EXPECT_EQ(tvWall.StayTime, 42) << group;
    EXPECT_EQ(host_.service->SaveLocalConfig(), 1);
    EXPECT_LT(DocumentOf("grace", "10.0.0.8").size(), 64u * 1024) << "only the store's keys";
  }

  // A text that is no document: the defaults replace it, and the log keeps
  // the whole text so that it can be recovered by hand.
  const std::string garbage = "{\"TvWall\": %s%n" + std::string(kTenMiB, '%');
  DocumentOf("grace", "10.0.0.8") = garbage;
  host_.log.Clear();
  EXPECT_EQ(host_.service->LoadLocalConfig(true), 0);
  EXPECT_TRUE(Logged(2, "Unreadable Local Config replaced by the defaults: " + garbage));
  EXPECT_EQ(ParseJsonText(DocumentOf("grace", "10.0.0.8"))["TvWall"]["StayTime"],
            Json::Value(TvWallConfigInfo().StayTime));

  // The legacy form with a 10 MiB text and one key repeated ten thousand
  // times: the last one wins.
  std::string xml = "<TvWall><Padding>" + std::string(kTenMiB, 'p') + "</Padding>";
  for (int i = 0; i < 10000; ++i) xml += "<StayTime>" + std::to_string(i) + "</StayTime>";
  xml += "<StayTime>5</StayTime></TvWall>";
  DocumentOf("grace", "10.0.0.8") = xml;
  EXPECT_EQ(host_.service->LoadLocalConfig(true), 1);
  TvWallConfigInfo tvWall;
  host_.TvWall()->GetConfig(tvWall);
  EXPECT_EQ(tvWall.StayTime, 5);
  host_.RunUi();
}

TEST_F(HostileInput, DocumentsNestedAHundredThousandLevels) {
  const int kLevels = 100000;
  std::string arrays = std::string(kLevels, '[') + std::string(kLevels, ']');
  std::string objects;
  for (int i = 0; i < kLevels; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kLevels, '}');
  const std::string inGroup = "{\"TvWall\": {\"StayTime\": 3, \"Deep\": " + arrays + "}}";
  std::string elements = "<TvWall><StayTime>4</StayTime>";
  for (int i = 1; i < kLevels; ++i) elements += "<TvWall>";
  elements += "<StayTime>9</StayTime>";
  for (int i = 0; i < kLevels; ++i) elements += "</TvWall>";

  LogInAs("heidi", "10.0.0.9");
  const TvWallConfigInfo defaults;
  const struct {
    const char* what;
    const std::string& text;
    std::int32_t loaded;
    std::int32_t stayTime;
    bool exported;
  } cases[] = {
      // JSON nested beyond the parser's limit is no document: the defaults.
      {"arrays", arrays, 0, defaults.StayTime, false},
      {"objects", objects, 0, defaults.StayTime, false},
      {"deep value inside a group", inGroup, 0, defaults.StayTime, false},
      // The legacy reader looks two levels deep and no further.
      {"elements", elements, 1, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentOf("heidi", "10.0.0.9") = c.text;
    EXPECT_EQ(host_.service->LoadConfigInfoToJson().empty(), !c.exported);
    EXPECT_EQ(host_.service->LoadLocalConfig(true), c.loaded);
    TvWallConfigInfo tvWall;
    host_.TvWall()->GetConfig(tvWall);
    EXPECT_EQ(tvWall.StayTime, c.stayTime);
    EXPECT_EQ(host_.service->SaveLocalConfig(), 1);
    EXPECT_TRUE(ParseJsonText(DocumentOf("heidi", "10.0.0.9")).isObject());
    host_.RunUi();
  }
}

TEST_F(HostileInput, NumbersAtAndPastTheIntegerEdges) {
  constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* number;
    std::int32_t asInt;    // CPUOccupy read from it; 0 where the value is refused
    std::int64_t version;  // DefaultVersion read from it; 0 where refused
  } cases[] = {
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", -2147483647 - 1, -2147483648LL},
      {"2147483648", 0, 2147483648LL},
      {"-2147483649", 0, -2147483649LL},
      {"4294967296", 0, 4294967296LL},
      {"9223372036854775807", 0, kMax64},
      {"-9223372036854775808", 0, kMin64},
      {"9223372036854775808", 0, 0},
      {"18446744073709551615", 0, 0},
      {"18446744073709551616", 0, 0},
      {"-9223372036854775809", 0, kMin64},  // a double, -2^63 once rounded
      {"1e19", 0, 0},
      {"-1e19", 0, 0},
      {"2147483647.0", 2147483647, 2147483647},
      {"2147483647.5", 0, 2147483647},
      {"-2147483648.5", 0, -2147483648LL},
      {"2.5", 2, 2},  // within range, a fraction is cut off
      {"-0", 0, 0},
  };
  LogInAs("ivan", "10.0.0.10");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string document = std::string("{\"RealMonitorInfo\": {\"CPUOccupy\": ") + c.number +
                                 "}, \"VersionInfo\": {\"DefaultVersion\": " + c.number + "}}";
    DocumentOf("ivan", "10.0.0.10") = document;
    EXPECT_EQ(host_.service->LoadLocalConfig(true), 1);
    GeneralConfigInfo general;
    host_.General()->GetConfig(general);
    EXPECT_EQ(general.CPUOccupy, c.asInt);
    EXPECT_EQ(host_.service->SaveLocalConfig(), 1);
    const Json::Value stored = ParseJsonText(DocumentOf("ivan", "10.0.0.10"));
    EXPECT_EQ(stored["VersionInfo"]["DefaultVersion"].asInt64(), c.version);
    EXPECT_EQ(stored["RealMonitorInfo"]["CPUOccupy"], Json::Value(c.asInt));
    host_.RunUi();
  }

  // Beyond the range of a double the number is no JSON: the defaults.
  DocumentOf("ivan", "10.0.0.10") = "{\"RealMonitorInfo\": {\"CPUOccupy\": 1e400}}";
  EXPECT_EQ(host_.service->LoadLocalConfig(true), 0);
  GeneralConfigInfo general;
  host_.General()->GetConfig(general);
  EXPECT_EQ(general.CPUOccupy, GeneralConfigInfo().CPUOccupy);

  // The version check compares signed 64-bit numbers: the lowest version is
  // older than any default, the highest is older than none.
  ASSERT_EQ(host_.service->SetDefualtLocalConfigInfos("{}", 5, true), 0);
  DocumentOf("ivan", "10.0.0.10") = "{\"VersionInfo\": {\"DefaultVersion\": 9223372036854775807}}";
  EXPECT_EQ(host_.service->LoadLocalConfig(true), 1);
  DocumentOf("ivan", "10.0.0.10") = "{\"VersionInfo\": {\"DefaultVersion\": -9223372036854775808}}";
  EXPECT_EQ(host_.service->LoadLocalConfig(true), 0) << "replaced by the defaults";
  EXPECT_EQ(ParseJsonText(DocumentOf("ivan", "10.0.0.10"))["VersionInfo"]["DefaultVersion"],
            Json::Value(static_cast<Json::Int64>(5)));
  host_.RunUi();
}

TEST_F(HostileInput, AlarmTypeFileOfAHundredThousandTypes) {
  const int kTypes = 100000;
  std::string file = "<AlarmTypeInfo>\n";
  for (int id = 0; id < kTypes; ++id) {
    file += "<Type id=\"" + std::to_string(id) + "\" name=\"t\" play_mode=\"1\"/>\n";
  }
  file += "</AlarmTypeInfo>\n<MapFlashInfo>\n";
  for (int id = 0; id < kTypes; ++id) {
    file += "<Category id=\"" + std::to_string(id) + "\" map_flash=\"" + std::to_string(id % 2) +
            "\"/>\n";
  }
  file += "</MapFlashInfo>\n";
  host_.WriteFile("AlarmTypeInfo.xml", file);
  LogInAs("judy", "10.0.0.11");

  EXPECT_EQ(host_.service->LoadAlarmTypeInfo(), 1);
  AlarmLinkInfo alarm;
  host_.Alarm()->GetConfig(alarm);
  ASSERT_EQ(alarm.AlarmTypeInfo.size(), static_cast<std::size_t>(kTypes));
  alarm.AlarmTypeInfo[kTypes - 1].play_mode = 2;
  alarm.AlarmTypeInfo[kTypes - 1].custom_sound = kNasty;
  alarm.AlarmTypeInfo[kTypes].id = kTypes;  // new, and added since its play mode is not 0
  alarm.AlarmTypeInfo[kTypes].play_mode = 3;
  host_.log.Clear();
  EXPECT_EQ(host_.Alarm()->SetConfig(alarm, true), 0);
  EXPECT_TRUE(Logged(4, "[AlarmID=99999]CustomSoundPath is modified to " + kNasty));
  EXPECT_EQ(host_.service->SaveLocalConfig(), 1);

  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file((host_.dataDir + "/AlarmTypeInfo.xml").c_str()));
  int types = 0;
  for (pugi::xml_node type : saved.child("AlarmTypeInfo").children("Type")) {
    ++types;
    const int id = type.attribute("id").as_int();
    if (id == kTypes - 1) {
      EXPECT_EQ(type.attribute("play_mode").as_int(), 2);
      EXPECT_EQ(std::string(type.attribute("custom_sound").as_string()), kNasty);
    }
    if (id == kTypes) {
      EXPECT_EQ(type.attribute("play_mode").as_int(), 3);
    }
  }
  EXPECT_EQ(types, kTypes + 1);
  int categories = 0;
  for (pugi::xml_node category : saved.child("MapFlashInfo").children("Category")) {
    categories += category.attribute("map_flash").as_int() == category.attribute("id").as_int() % 2;
  }
  EXPECT_EQ(categories, kTypes) << "every category kept as it was";
  host_.RunUi();
}

TEST_F(HostileInput, AlarmTypeFileWithADocumentTypeAndEntities) {
  // Entities of the document type are never expanded: an external one
  // stays a reference, and one that would grow without bound stays short.
  std::string laughs = "<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  const std::string file =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE AlarmTypeInfo [ <!ENTITY ext SYSTEM \"file:///etc/passwd\"> " +
      laughs +
      " ]>\n"
      "<AlarmTypeInfo>\n"
      "<Type id=\"3\" name=\"&ext;\" file=\"&l9;\" custom_sound=\"&amp;&lt;&#65;&#x42;\" "
      "play_mode=\"1\"/>\n"
      "</AlarmTypeInfo>\n"
      "<MapFlashInfo><Category id=\"1\" map_flash=\"1\"/></MapFlashInfo>\n";
  host_.WriteFile("AlarmTypeInfo.xml", file);
  host_.WriteFile("AlarmTypeInfo_en.xml", file);
  LogInAs("ken", "10.0.0.12");

  EXPECT_EQ(host_.service->LoadAlarmTypeInfo(), 1);
  AlarmLinkInfo alarm;
  host_.Alarm()->GetConfig(alarm);
  ASSERT_EQ(alarm.AlarmTypeInfo.count(3), 1u);
  EXPECT_EQ(alarm.AlarmTypeInfo[3].name, "&ext;");
  EXPECT_EQ(alarm.AlarmTypeInfo[3].file, "&l9;");
  EXPECT_EQ(alarm.AlarmTypeInfo[3].custom_sound, "&<AB") << "the predefined ones are";

  alarm.AlarmTypeInfo[3].play_mode = 2;
  EXPECT_EQ(host_.Alarm()->SetConfig(alarm, true), 0);
  EXPECT_EQ(host_.service->SaveLocalConfig(), 1);
  for (const char* name : {"AlarmTypeInfo.xml", "AlarmTypeInfo_en.xml"}) {
    SCOPED_TRACE(name);
    const std::string saved = host_.ReadFile(name);
    EXPECT_EQ(saved.find("passwd"), std::string::npos) << "the document type is not kept";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(saved.c_str()));
    const pugi::xml_node type = doc.child("AlarmTypeInfo").child("Type");
    EXPECT_EQ(std::string(type.attribute("name").as_string()), "&ext;");
    EXPECT_EQ(std::string(type.attribute("file").as_string()), "&l9;");
    EXPECT_EQ(type.attribute("play_mode").as_int(), 2);
    EXPECT_TRUE(doc.child("MapFlashInfo").child("Category"));
  }
  host_.RunUi();
}

}  // namespace
