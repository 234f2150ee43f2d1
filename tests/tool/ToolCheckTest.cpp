// `check`, and the commands that use its machinery: what the plugin reads
// otherwise than a document says, learnt from the plugin itself.
#include <filesystem>
#include <functional>

#include "tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

using ToolCheck = ToolFixture;

// The library's default style puts " : " between key and value. The tests that search the text for
// "StayTime" : 10 depend on exactly that form.
std::string Written(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  return Json::writeString(builder, root);
}

// For the tests that start from a complete document, change one thing in it and look at what
// `check` says about the change.
class ToolCheckCases : public ToolFixture {
 protected:
  // The defaults as the plugin stores them at a first login.
  Json::Value StoredDefaults() {
    // The `get` comes first because it counts as the first login and stores the defaults; `dump`
    // only shows what is stored and would find nothing without it.
    EXPECT_EQ(Tool({"get", "Video.PreviewWndSplitNum"}).status, 0);
    const ToolResult dump = Tool({"dump"});
    Json::Value root;
    EXPECT_TRUE(ParseJson(dump.out, root)) << Describe(dump);
    return root;
  }

  // Checks a text given as a file, so the document stored for the user stays as it is.
  ToolResult CheckText(const std::string& name, const std::string& text) {
    return Tool({"check", scratch.Write(name, text)});
  }
};

TEST_F(ToolCheckCases, EachChangeToAStoredDocumentIsNamedOnALineOfItsOwn) {
  const Json::Value defaults = StoredDefaults();
  const std::string fallback = dataDir + "/Record";
  // Each case changes a fresh copy of the defaults and lists all the lines that `check` must
  // print, in their order. Since the defaults themselves give no finding, each line is owed to the
  // change alone.
  const struct {
    const char* what;
    std::function<void(Json::Value&)> change;
    std::vector<std::string> lines;
  } cases[] = {
      {"a misspelt key",
       [](Json::Value& d) {
         // A misspelt key is two findings: the right name is now missing, so the plugin reads 0,
         // and the wrong name is a key that nobody reads.
         d["RealMonitorInfo"].removeMember("PreviewWndSplitNum");
         d["RealMonitorInfo"]["PreviewWndSplitNun"] = 9;
       },
       {"RealMonitorInfo.PreviewWndSplitNum: missing from its group: the plugin reads it as 0",
        "RealMonitorInfo.PreviewWndSplitNun: no section reads this key, so it is ignored; the "
        "known key nearest in spelling is PreviewWndSplitNum"}},
      {"a key in another group",
       [](Json::Value& d) {
         // Moving a key also gives two findings, but the hint differs: the name is spelt
         // correctly, so the message names the group where it would be read instead of a similar
         // spelling.
         d["RealMonitorInfo"].removeMember("PreviewWndSplitNum");
         d["BaseSettingInfo"]["PreviewWndSplitNum"] = 9;
       },
       {"BaseSettingInfo.PreviewWndSplitNum: no section reads this key, so it is ignored; the "
        "plugin reads PreviewWndSplitNum in the group RealMonitorInfo",
        "RealMonitorInfo.PreviewWndSplitNum: missing from its group: the plugin reads it as 0"}},
      {"a key read only when present",
       [](Json::Value& d) { d["RealMonitorInfo"].removeMember("EnableIvs"); },
       {"RealMonitorInfo.EnableIvs: missing from its group: the plugin keeps "
        "{\"AlOverlay\":1,\"ImageOverlay\":1}, as it reads this key only when present"}},
      {"a text where a number is read",
       [](Json::Value& d) { d["RealMonitorInfo"]["CPUOccupy"] = "70"; },
       {"RealMonitorInfo.CPUOccupy: \"70\" is a text where the plugin reads a number: it reads 0"}},
      {"a number past the 32-bit range",
       [](Json::Value& d) { d["RealMonitorInfo"]["StreamMode"] = Json::Int64(3000000000LL); },
       {"RealMonitorInfo.StreamMode: 3000000000 lies past the 32-bit range that the plugin "
        "reads: it reads 0"}},
      {"a value mapped to another",
       [](Json::Value& d) { d["BaseSettingInfo"]["TreeDisplayModel"] = 5; },
       {"BaseSettingInfo.TreeDisplayModel: 5 is a value that the plugin maps to another: it "
        "reads 0"}},
      {"a fraction",
       [](Json::Value& d) { d["TvWall"]["StayTime"] = 12.5; },
       {"TvWall.StayTime: 12.5 has a fraction where the plugin reads a whole number: it reads "
        "12"}},
      {"a group that is not an object",
       [](Json::Value& d) { d["TvWall"] = Json::Value(Json::arrayValue); },
       {"TvWall: an array where the plugin reads a group of keys: every key of it reads as if it "
        "were absent"}},
      {"a storage path that is no folder",
       [](Json::Value& d) { d["RecordConfig"]["RecPath"] = "/no/such/folder"; },
       {"RecordConfig.RecPath: \"/no/such/folder\" is not an existing folder: the plugin stores "
        "its fallback \"" +
        fallback + "\" instead"}},
      {"a misspelt group",
       [](Json::Value& d) { d["ShowSettings"] = d["ShowSetting"]; },
       {"ShowSettings: no section reads this group, so it is ignored; the known group nearest in "
        "spelling is ShowSetting"}},
      {"a key without a near one",
       [](Json::Value& d) { d["TvWall"]["Colour"] = "blue"; },
       {"TvWall.Colour: no section reads this key, so it is ignored"}},
  };
  for (const auto& c : cases) {
    // A copy for each case, so that one change does not carry over into the next.
    Json::Value document = defaults;
    c.change(document);
    const ToolResult result = CheckText("case.json", Written(document));
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(result.status, 1) << c.what << "\n" << Describe(result);
    // The whole output is compared, so an extra finding fails the case just as a missing one does.
    EXPECT_EQ(result.out, expected) << c.what;
    // The summary in the error output gives the number of findings. For the misspelt key, with its
    // two lines, the text looked for ends in "(2".
    EXPECT_NE(result.err.find("otherwise than written (" + std::to_string(c.lines.size())),
              std::string::npos)
        << c.what << "\n"
        << result.err;
  }
}

TEST_F(ToolCheckCases, AKeyGivenTwiceInAGroupIsNamedWhereItIsNotRead) {
  // The JSON library keeps the last of a key given twice, and so does the
  // plugin: an earlier value of a copied line is not what it reads.
  std::string text = Written(StoredDefaults());
  const std::string stay = "\"StayTime\" : 10";
  // The next line replaces at the position found. Stopping here keeps a changed default or a
  // different writing style from turning into an exception in the middle of the test.
  ASSERT_NE(text.find(stay), std::string::npos);
  // The text is edited directly because a Json::Value holds a key only once and so cannot express
  // the duplicate. The first value, 30, is the one that goes unread; 45 is read.
  text.replace(text.find(stay), stay.size(), "\"StayTime\" : 30, \"StayTime\" : 45");
  ToolResult result = CheckText("twice.json", text);
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_EQ(result.out,
            "TvWall.StayTime: 30 is not read: the key stands again later in the document, and "
            "the last one is read\n");

  // The same value twice reads as written.
  const std::string first = "\"StayTime\" : 30";
  // Now both values are 45. The key still stands twice, but dropping the first changes nothing
  // that is read, so there is no finding and the status is 0.
  text.replace(text.find(first), first.size(), "\"StayTime\" : 45");
  result = CheckText("same.json", text);
  EXPECT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, "");
}

// Where a key stands again is learnt from the text itself, whatever the
// text holds around it that the JSON library reads too.
TEST_F(ToolCheckCases, AKeyGivenTwiceIsFoundWhateverSurroundsIt) {
  const std::string text = Written(StoredDefaults());
  const std::string stay = "\"StayTime\" : 10";
  ASSERT_NE(text.find(stay), std::string::npos);
  // Puts the given members in place of the one StayTime in an untouched copy of the text, so the
  // cases do not build on each other.
  const auto twice = [&](const std::string& instead) {
    std::string changed = text;
    changed.replace(changed.find(stay), stay.size(), instead);
    return changed;
  };
  // Goes on searching after the inserted break, not one character further. With "\r\n" the new
  // text contains a line feed itself, and a search from the next character would find that same
  // one again without end.
  const auto lineBreaks = [](std::string changed, const std::string& lineBreak) {
    for (std::size_t at = changed.find('\n'); at != std::string::npos;
         at = changed.find('\n', at + lineBreak.size())) {
      changed.replace(at, 1, lineBreak);
    }
    return changed;
  };
  // The line break between the two members is deliberate: the cases that exchange line breaks
  // thereby place one right between the duplicates.
  const std::string plain = twice("\"StayTime\" : 30,\n\"StayTime\" : 45");
  const std::string line =
      "TvWall.StayTime: 30 is not read: the key stands again later in the document, and the "
      "last one is read\n";
  // 203 times: the first 200 given again are named, the value read not.
  std::string many;
  std::string manyOut;
  // Writes the values 0 to 201, and the case adds 500 as the last, 203 in all, of which 202 are
  // not read. Only the first 200, 0 to 199, get a line of their own; 200 and 201 fall under the
  // closing line. The expected text begins with 1, and since only the end of the output is
  // compared, nothing is asserted about the line for 0.
  for (int i = 0; i < 202; ++i) {
    many += "\"StayTime\" : " + std::to_string(i) + ", ";
    if (i > 0 && i < 200) {
      manyOut += "TvWall.StayTime: " + std::to_string(i) +
                 " is not read: the key stands again later in the document, and the last one is "
                 "read\n";
    }
  }
  manyOut +=
      "document: gives more than 200 keys again in their groups: the values not read are named "
      "for the first of them only\n";
  // Each text surrounds the duplicates with something that could mislead a search for keys:
  // comments, escapes, odd numbers, raw line breaks or stray commas. The expected part is the end
  // of the output, which in most cases is the one line about 30.
  const struct {
    const char* what;
    std::string text;
    std::string out;
  } cases[] = {
      {"after a byte-order mark", "\xEF\xBB\xBF" + plain, line},
      {"with CR LF line breaks", lineBreaks(plain, "\r\n"), line},
      {"with CR line breaks", lineBreaks(plain, "\r"), line},
      {"beside comments that name it",
       "// \"StayTime\" : 1\n/* \"\\\" */" +
           twice("\"StayTime\" : 30, \"StayTime\" : 45 /* \"StayTime\" : 2, */"),
       line},
      {"spelt with an escape", twice("\"StayTime\" : 30, \"Stay\\u0054ime\" : 45"), line},
      // The JSON library's writer shows such a text in a form of its own:
      // only the line after it is compared.
      {"after Latin-1 bytes and control characters in a text",
       twice("\"StayTime\" : \"\xE9\t\x01\", \"StayTime\" : 30, \"StayTime\" : 45"), line},
      {"more often than are named", twice(many + "\"StayTime\" : 500"), manyOut},
      // What the JSON library reads past JSON, before the key given again.
      {"after numbers with leading zeros", twice("\"StayTime\" : -010, \"StayTime\" : 030, "
                                                 "\"StayTime\" : 45"),
       "TvWall.StayTime: -10 is not read: the key stands again later in the document, and the "
       "last one is read\n" +
           line},
      {"after numbers JSON has not",
       twice("\"StayTime\" : [-, +1, 1., 1.e5, -.5], \"StayTime\" : 30, \"StayTime\" : 45"), line},
      {"after line breaks in a text",
       twice("\"StayTime\" : \"a\nb\rc\r\n\", \"StayTime\" : 30, \"StayTime\" : 45"), line},
      {"after trailing commas",
       twice("\"StayTime\" : [1, 2, ], \"StayTime\" : {\"a\" : 1, /* , */ }, "
             "\"StayTime\" : 30, \"StayTime\" : 45,\n"),
       line},
      {"after unpaired halves of surrogate pairs",
       twice("\"StayTime\" : \"\\uDC00 \\uD800\\u0041\", \"StayTime\" : 30, \"StayTime\" : 45"),
       line},
      {"where a comment after a value is followed by a token but a comma",
       twice("\"StayTime\" : 30\n// ,\n; \"StayTime\" : 45"), line},
  };
  for (const auto& c : cases) {
    const ToolResult result = CheckText("twice.json", c.text);
    EXPECT_EQ(result.status, 1) << c.what << "\n" << Describe(result);
    // Guards the subtraction below. The sizes are unsigned, so an output shorter than expected
    // would wrap round to a huge position and substr would throw.
    ASSERT_GE(result.out.size(), c.out.size()) << c.what << "\n" << result.out;
    // Compares only the tail, because some cases put further StayTime values before 30 and these
    // may have lines of their own, which the case does not pin down.
    EXPECT_EQ(result.out.substr(result.out.size() - c.out.size()), c.out) << c.what;
  }
}

TEST_F(ToolCheckCases, AKeyThatIsReadThoughNeverWrittenIsNoFinding) {
  // The newer name of DisplayRecordType: read, winning, and never written.
  Json::Value document = StoredDefaults();
  // The key is added to a complete set of defaults, which does not contain it. Empty output shows
  // that `check` does not take a key for unknown merely because the plugin never stores it.
  document["RealMonitorInfo"]["DisplayDevRecordState"] = 0;
  const ToolResult result = CheckText("newer-name.json", Written(document));
  EXPECT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, "");
}

TEST_F(ToolCheck, DocumentsThePluginCannotReadAsAWholeAreNamedSo) {
  // A text that breaks off, JSON that is valid but not an object, and an empty file: three
  // different reasons why no single key can be judged, each with its own wording.
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"{ \"RealMonitorInfo\": ", "document: neither JSON nor the legacy XML form"},
      {"[1, 2]", "document: an array, not a JSON object: the plugin reads nothing of it"},
      {"", "document: empty: the plugin takes it for nothing stored"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Tool({"check", scratch.Write("whole.txt", c.text)});
    EXPECT_EQ(result.status, 1) << c.text << "\n" << Describe(result);
    // Only the beginning is compared, so the line may go on with details.
    EXPECT_EQ(result.out.rfind(c.line, 0), 0u) << c.text << "\n" << result.out;
  }
}

TEST_F(ToolCheck, LegacyXmlKeysAreCheckedByTheirNamesAlone) {
  // The groups do not keep equal names apart here. CPUOccupy stands in both BaseSettingInfo and
  // RealMonitorInfo, and the later 40 wins over "abc", which is reported as not read.
  // NetTimeAdjust is the counterexample: it is read as written and gets no line.
  const std::string legacy =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<BaseSettingInfo>\n"
      "  <NetTimeAdjust>1</NetTimeAdjust>\n"
      "  <TreeDisplayModel>9</TreeDisplayModel>\n"
      "  <Autoplay>0</Autoplay>\n"
      "  <CPUOccupy>abc</CPUOccupy>\n"
      "</BaseSettingInfo>\n"
      "<RealMonitorInfo>\n"
      "  <PreviewWndSplitNum>25</PreviewWndSplitNum>\n"
      "  <PreviewWndSplitNum>16</PreviewWndSplitNum>\n"
      "  <CPUOccupy>40</CPUOccupy>\n"
      "  <PreviewWndSplitNun>1</PreviewWndSplitNun>\n"
      "  <StreamMode>x2</StreamMode>\n"
      "</RealMonitorInfo>\n"
      "<RecordConfig><RecPath>C:\\Record</RecPath></RecordConfig>\n"
      "<StayTime>15</StayTime>\n";
  const ToolResult result = Tool({"check", scratch.Write("legacy.xml", legacy)});
  EXPECT_EQ(result.status, 1) << Describe(result);
  // The values are shown as quoted text, even numbers, and quoted as in JSON: the single backslash
  // in the document's C:\Record is printed doubled. StayTime is reported although its name is
  // known, because it stands outside a group.
  EXPECT_EQ(result.out,
            "BaseSettingInfo.TreeDisplayModel: \"9\" is a value that the plugin maps to another: "
            "it reads 0\n"
            "BaseSettingInfo.Autoplay: no section reads this key, so it is ignored; the plugin "
            "reads this key from JSON documents only\n"
            "BaseSettingInfo.CPUOccupy: \"abc\" is not read: the key stands again later in the "
            "document, and the last one is read\n"
            "RealMonitorInfo.PreviewWndSplitNum: \"25\" is not read: the key stands again later "
            "in the document, and the last one is read\n"
            "RealMonitorInfo.PreviewWndSplitNun: no section reads this key, so it is ignored; the "
            "known key nearest in spelling is PreviewWndSplitNum\n"
            "RealMonitorInfo.StreamMode: \"x2\" is not a whole number: the plugin reads it as 0\n"
            "RecordConfig.RecPath: \"C:\\\\Record\" is not an existing folder: the plugin stores "
            "its fallback \"" +
                dataDir +
                "/Record\" instead\n"
                "StayTime: stands at the top level, outside any group: the plugin reads only the "
                "keys inside a group, so it is ignored\n");

  // Keys a legacy document leaves out keep their defaults: nothing to name.
  const ToolResult partial =
      Tool({"check", scratch.Write("partial.xml",
                                   "<RealMonitorInfo><PreviewWndSplitNum>16</PreviewWndSplitNum>"
                                   "</RealMonitorInfo>")});
  // This differs from a JSON document, where a key missing from its group is a finding because the
  // plugin then reads it as 0.
  EXPECT_EQ(partial.status, 0) << Describe(partial);
  EXPECT_EQ(partial.out, "");
}

// Whatever the plugin itself stored, it reads as written.
TEST_F(ToolCheck, DocumentsThePluginStoredGiveNoFinding) {
  // The folder has to exist before `set` names it, since the plugin stores its fallback in place
  // of a recording path that is not an existing folder.
  const std::string folder = scratch.File("recordings");
  fs::create_directories(folder);
  const std::string legacy =
      scratch.Write("legacy.xml",
                    "<RealMonitorInfo><PreviewWndSplitNum>16</PreviewWndSplitNum></RealMonitorInfo>"
                    "<TvWall><StayTime>45</StayTime></TvWall>");
  const std::string exported = scratch.File("exported.json");
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> runs;
  } cases[] = {
      {"the defaults of a first login", {{"get", "Video.PreviewWndSplitNum"}}},
      {"after set",
       {{"set", "Video.PreviewWndSplitNum=9", "General.EnableLock=false",
         "FileStorage.strRecPath=" + folder, "Alarm.LinkSoundType=2"}}},
      {"after reset", {{"set", "Video.PreviewWndSplitNum=9"}, {"reset"}}},
      {"after import-default",
       {{"set", "TvWall.StayTime=30"},
        {"export", exported},
        {"import-default", exported, "--version", "4", "--check"}}},
      {"after load of JSON",
       {{"set", "TvWall.StayTime=30"}, {"export", exported}, {"load", exported}}},
      {"after load of a legacy document", {{"load", legacy}}},
      {"after restore", {{"set", "TvWall.StayTime=30"}, {"restore", "1"}}},
  };
  // All seven cases run twice, without and with the fallback folders, because whether a folder
  // exists decides how a storage path is stored and read.
  for (const bool fallbackFoldersExist : {false, true}) {
    for (const auto& c : cases) {
      // Starts each case from an empty store, so its first command is again a first login. The
      // fallback folders lie inside this directory and therefore have to be made after it is
      // removed.
      fs::remove_all(dataDir);
      if (fallbackFoldersExist) {
        fs::create_directories(dataDir + "/Record");
        fs::create_directories(dataDir + "/Picture");
      }
      const std::string what =
          std::string(c.what) + (fallbackFoldersExist ? ", fallback folders made" : "");
      for (const auto& run : c.runs) {
        const ToolResult result = Tool(run);
        ASSERT_EQ(result.status, 0) << what << ": " << run[0] << "\n" << Describe(result);
        // Commands that find something in a document name it in the error output and may still
        // succeed, so status 0 alone would not show that nothing was found.
        EXPECT_EQ(result.err, "") << what << ": " << run[0] << " found something";
      }
      const ToolResult stored = Tool({"check"});
      EXPECT_EQ(stored.status, 0) << what << "\n" << Describe(stored);
      EXPECT_EQ(stored.out, "") << what;
      const std::string dump = scratch.File("dump.json");
      // The same document is checked a second time as a file, so that the stored form and the
      // dumped form are both shown to be free of findings.
      ASSERT_EQ(Tool({"dump", dump}).status, 0) << what;
      const ToolResult file = Tool({"check", dump});
      EXPECT_EQ(file.status, 0) << what << "\n" << Describe(file);
    }
  }
}

TEST_F(ToolCheck, LoadAndImportDefaultNameWhatTheyFindAndGoOn) {
  // One key is misspelt and the other is valid. The misspelt one must lead to two findings, while
  // CPUOccupy shows that the rest of the file was stored nevertheless.
  const std::string file = scratch.Write(
      "site.json", "{ \"RealMonitorInfo\": { \"PreviewWndSplitNun\": 9, \"CPUOccupy\": 60 } }");
  const std::string misspelt =
      "RealMonitorInfo.PreviewWndSplitNun: no section reads this key, so it is ignored; the known "
      "key nearest in spelling is PreviewWndSplitNum\n";
  const std::vector<std::vector<std::string>> runs = {
      {"load", file}, {"import-default", file, "--version", "2", "--check"}};
  for (const auto& run : runs) {
    const ToolResult result = Tool(run);
    ASSERT_EQ(result.status, 0) << run[0] << "\n" << Describe(result);
    // In these commands a finding is preceded by the program's name and the file's, and goes to
    // the error output; `check` prints the bare line as its result.
    EXPECT_NE(result.err.find("localconfig: " + file + ": " + misspelt), std::string::npos)
        << run[0] << "\n"
        << result.err;
    EXPECT_NE(result.err.find("RealMonitorInfo.PreviewWndSplitNum: missing from its group"),
              std::string::npos)
        << run[0] << "\n"
        << result.err;
    // The setting is addressed by section here and by group in the file: General.CPUOccupy is what
    // the document holds as RealMonitorInfo.CPUOccupy.
    EXPECT_EQ(Get("General.CPUOccupy"), "60\n") << run[0] << " stored the file all the same";
    // Without the reset the 60 stored by `load` would still be there in the second round, and the
    // check could pass even if `import-default` had stored nothing.
    ASSERT_EQ(Tool({"reset"}).status, 0);
  }
}

TEST_F(ToolCheck, SetRefusesAValueThePluginWouldStoreOtherwise) {
  // The first login creates the row that StoredRows(...).at(0) reads below; with an empty table
  // that call would throw.
  ASSERT_EQ(Tool({"get", "Video.PreviewWndSplitNum"}).status, 0);
  // Two ways for a path not to be a folder: this one does not exist, and the next one exists but
  // is an ordinary file.
  const std::string missing = scratch.File("no such folder");
  const std::string file = scratch.Write("picture.jpg", "not a folder");
  const struct {
    std::string assignment;
    std::string line;
  } cases[] = {
      {"General.TreeDisplayModel=7",
       "General.TreeDisplayModel: the plugin would store 0 instead of 7"},
      {"Video.Autoplay=5", "Video.Autoplay: the plugin would store 1 instead of 5"},
      {"FileStorage.strRecPath=" + missing,
       "FileStorage.strRecPath: \"" + missing +
           "\" is not an existing folder: the plugin would store its fallback \"" + dataDir +
           "/Record\" instead"},
      {"FileStorage.strPath=" + file,
       "FileStorage.strPath: the plugin would store \"\" instead of \"" + file + "\""},
  };
  for (const auto& c : cases) {
    // The document and the number of revisions are taken again before each case, so a case that
    // did write is blamed on itself and not on those after it.
    const std::string before = StoredRows(Database()).at(0).document;
    const std::size_t revisions = Revisions().size();
    // An acceptable assignment goes along with the refused one. As the document must stay the
    // same, this shows that one refused value holds back the whole command and not only its own
    // setting.
    const ToolResult result = Tool({"set", "Video.PreviewWndSplitNum=9", c.assignment});
    EXPECT_EQ(result.status, 1) << c.assignment << "\n" << Describe(result);
    EXPECT_EQ(result.out, "") << "no change kind was announced";
    EXPECT_NE(result.err.find("nothing was changed"), std::string::npos) << result.err;
    // The refusal stands on an indented line of its own; the line breaks on both sides make the
    // match cover the complete line.
    EXPECT_NE(result.err.find("\n  " + c.line + "\n"), std::string::npos) << c.assignment << "\n"
                                                                          << result.err;
    EXPECT_EQ(StoredRows(Database()).at(0).document, before) << c.assignment;
    // An unchanged number of revisions also rules out that the value was stored and then put back.
    EXPECT_EQ(Revisions().size(), revisions) << c.assignment;
  }

  // Values stored as given go through.
  const std::string folder = scratch.File("recordings");
  fs::create_directories(folder);
  // The counterpart for three of the settings refused above, now with values that the plugin
  // keeps, so the refusals are shown to depend on the value and not on the setting. The recording
  // folder is created first for that reason.
  for (const std::string& assignment :
       {std::string("General.TreeDisplayModel=2"), std::string("Video.Autoplay=1"),
        "FileStorage.strRecPath=" + folder}) {
    const ToolResult result = Tool({"set", assignment});
    EXPECT_EQ(result.status, 0) << assignment << "\n" << Describe(result);
  }
  EXPECT_EQ(Get("FileStorage.strRecPath"), folder + "\n");
}

}  // namespace
