// Each command of the tool on a real database, as a user runs them one after
// the other.
#include <filesystem>
#include <fstream>
#include <map>

#include "tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

using ToolCommands = ToolFixture;

// The words of a line, blanks of any length apart.
std::vector<std::string> Words(const std::string& line) {
  // The stream operator skips runs of blanks and tabs, so column padding never yields empty words.
  // A blank line gives an empty vector, which is why callers test words.empty() before they read
  // words[0].
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Splits at each newline and drops it. A newline at the very end opens no further line, so
// "a\nb\n" gives two lines and the size can be compared directly with the number of printed rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The terminal columns of a UTF-8 text whose characters beyond ASCII are all
// Chinese ones, two columns each, as in the Chinese alarm type file.
std::size_t ChineseTextWidth(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes 0x80 to 0xbf continue a character that its lead byte has already counted, so they add
    // nothing. The three bytes e5 bd 95 thus give width 2. As that differs from the byte count,
    // comparing width with size() tells whether a text holds a wide character.
    if (byte < 0x80) {
      ++width;
    } else if (byte >= 0xc0) {
      width += 2;
    }
  }
  return width;
}

// Where, in terminal columns, each cell of a table line starts: cells stand
// two or more blanks apart.
std::vector<std::size_t> CellColumns(const std::string& line) {
  std::vector<std::size_t> columns;
  std::size_t at = 0;
  // Positions are byte offsets, since find works on bytes; only the recorded value is converted to
  // columns. "ID  NAME" gives 0 and 4. A single blank stays inside its cell, so "Motion detected"
  // is one cell here but two for Words.
  while (at < line.size()) {
    columns.push_back(ChineseTextWidth(line.substr(0, at)));
    const std::size_t gap = line.find("  ", at);
    if (gap == std::string::npos) break;
    // When only blanks follow, this yields npos, the largest size_t, and the loop ends without
    // recording a cell for the padding at the end of the line.
    at = line.find_first_not_of(' ', gap);
  }
  return columns;
}

// Starts without a database, so the first run has to create both the database and the row. The
// test then compares three views of the settings: the printed document, the stored row and the
// document a second run prints.
TEST_F(ToolCommands, FirstLoginStoresTheDefaultsUnderTheUsersKey) {
  const ToolResult result = Tool({"show"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  Json::Value shown;
  ASSERT_TRUE(ParseJson(result.out, shown)) << result.out;
  ASSERT_TRUE(shown.isObject());
  EXPECT_EQ(shown["VersionInfo"]["DefaultVersion"].asInt64(), 0);
  EXPECT_TRUE(shown["AlarmSchedule"].isMember("GetAlarmLinkActionChannel"));
  EXPECT_EQ(shown["RealMonitorInfo"]["PreviewWndSplitNum"].asInt(), 4);

  const std::vector<StoredRow> rows = StoredRows(Database());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, user);
  EXPECT_EQ(rows[0].second, server);
  Json::Value stored;
  // The stored text goes through AsWorkstation before parsing, because the comparison is with the
  // document as it is read on this machine and not with the raw column.
  ASSERT_TRUE(ParseJson(AsWorkstation(rows[0].document, workstation), stored));
  EXPECT_EQ(stored, shown) << "show gives the stored document as this workstation reads it";

  // A later login reads that document; the export adds the alarm categories
  // of the alarm type file at the top, the stored groups stay as they were.
  const ToolResult again = Tool({"show"});
  ASSERT_EQ(again.status, 0) << Describe(again);
  Json::Value shownAgain;
  ASSERT_TRUE(ParseJson(again.out, shownAgain)) << again.out;
  // Walks the groups of the stored document and not those of the second output, so groups that
  // exist only in the output are accepted while a changed or missing stored group fails.
  for (const std::string& group : stored.getMemberNames()) {
    EXPECT_EQ(shownAgain[group], stored[group]) << group;
  }
  EXPECT_EQ(StoredRows(Database()).size(), 1u);
}

// No value is set beforehand, so these are the defaults of a new user. The cases span six record
// groups and both numbers and booleans; the expected text includes the newline that ends the
// output.
TEST_F(ToolCommands, GetPrintsOneValueOfTheLoadedRecords) {
  const struct {
    const char* field;
    const char* value;
  } cases[] = {
      {"Video.PreviewWndSplitNum", "4\n"},  {"General.EnableLock", "true\n"},
      {"General.NetTimeAdjust", "false\n"}, {"General.CPUOccupy", "50\n"},
      {"FileStorage.RecMaxSize", "1024\n"}, {"Alarm.MapFlashDurationTime", "20\n"},
      {"Key.PCShortcutKey", "0\n"},         {"TvWall.StayTime", "10\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(c.field), c.value) << c.field;
}

TEST_F(ToolCommands, SetSavesAndPrintsEachChangeKindItCaused) {
  // Logs in once so that the defaults are stored and the split number is 4 before the first set.
  // The change to 9 is then a real one and has a kind to print.
  ASSERT_EQ(Tool({"show"}).status, 0);
  ToolResult result = Tool({"set", "Video.PreviewWndSplitNum=9"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, "Video kind 10\n");
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "9\n");
  EXPECT_EQ(StoredDocument()["RealMonitorInfo"]["PreviewWndSplitNum"].asInt(), 9);

  // Repeats the assignment just made. Change lines come from a difference to the loaded value and
  // not from the mere presence of an assignment, so the run succeeds with empty output.
  result = Tool({"set", "Video.PreviewWndSplitNum=9"});
  EXPECT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, "") << "setting the current value changes nothing";

  // TvWall comes first on the command line but last in the expected output, so the lines follow an
  // order of the groups and not that of the arguments. The two General fields report different
  // kinds, hence two lines for one group. The 0 given for EnableLock is read back as false.
  result = Tool({"set", "TvWall.StayTime=30", "General.CPUOccupy=70", "Video.PreviewWndSplitNum=16",
                 "General.EnableLock=0"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, "General kind 9\nGeneral kind 11\nVideo kind 10\nTvWall kind 5\n");
  EXPECT_EQ(Get("General.EnableLock"), "false\n");
  EXPECT_EQ(Get("TvWall.StayTime"), "30\n");
}

// Both assignments differ from the default 4, so the result tells the cases apart: 9 would mean
// the first one won, 4 that neither was applied.
TEST_F(ToolCommands, TheLastAssignmentOfAFieldWins) {
  const ToolResult result =
      Tool({"set", "Video.PreviewWndSplitNum=9", "Video.PreviewWndSplitNum=25"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "25\n");
}

TEST_F(ToolCommands, TextValuesKeepEveryCharacter) {
  // The name mixes characters that have a meaning in SQL, JSON, printf formats or column output:
  // an apostrophe, double quotes, percent signs, a blank and a tab. Any layer that fails to escape
  // or pass them on unchanged would alter the path.
  const std::string directory = scratch.File("it's \"100%\" here\t%s");
  fs::create_directories(directory);
  const ToolResult result = Tool({"set", "FileStorage.strRecPath=" + directory});
  ASSERT_EQ(result.status, 0) << Describe(result);
  // Reads the path back by two routes, through the tool and from the parsed stored document, so an
  // error in storing cannot be hidden by a matching error in printing.
  EXPECT_EQ(Get("FileStorage.strRecPath"), directory + "\n");
  EXPECT_EQ(StoredDocument()["RecordConfig"]["RecPath"].asString(), directory);
}

TEST_F(ToolCommands, ListGivesTypeCurrentAndDefaultOfEveryField) {
  // Moves one field off its default, so that its row shows 9 and 4 and swapped CURRENT and DEFAULT
  // columns would be noticed.
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  ToolResult result = Tool({"list", "Video"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 41u) << "a header and the forty video fields\n" << result.out;
  EXPECT_EQ(Words(lines[0]), (std::vector<std::string>{"FIELD", "TYPE", "CURRENT", "DEFAULT"}));
  bool found = false;
  for (const std::string& line : lines) {
    const std::vector<std::string> words = Words(line);
    // Compares two truth values: the header must not begin with "Video.", and every other line
    // must. This also catches fields of another group in a list limited to Video.
    EXPECT_EQ(line.rfind("Video.", 0) == 0, line != lines[0]) << line;
    if (!words.empty() && words[0] == "Video.PreviewWndSplitNum") {
      EXPECT_EQ(words, (std::vector<std::string>{"Video.PreviewWndSplitNum", "int", "9", "4"}));
      found = true;
    }
    if (!words.empty() && words[0] == "Video.MultiCast") {
      EXPECT_EQ(words, (std::vector<std::string>{"Video.MultiCast", "bool", "false", "false"}));
    }
  }
  // The checks inside the loop run only for a matching row, so without this flag a list that lacks
  // the split number would still pass them.
  EXPECT_TRUE(found) << result.out;

  result = Tool({"list"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  for (const char* field : {"General.CPUOccupy", "FileStorage.strRecPath", "Alarm.MapFlashInfo",
                            "Alarm.AlarmTypeInfo", "Key.PCShortcutKey", "TvWall.StayTime"}) {
    // The newline in front and the blank behind tie the match to a whole name in the first column,
    // so a longer field name or a mention within a value does not count.
    EXPECT_NE(result.out.find(std::string("\n") + field + " "), std::string::npos) << field;
  }
  for (const std::string& line : Lines(result.out)) {
    const std::vector<std::string> words = Words(line);
    if (!words.empty() && words[0] == "FileStorage.strPath") {
      EXPECT_EQ(words[1], "text");
      // The default is the last column, so back() finds it however many words the current value
      // takes up.
      EXPECT_EQ(words.back(), "\"\"") << "an empty default text shows as \"\"";
    }
    if (!words.empty() && words[0] == "Alarm.AlarmTypeInfo") {
      // For a table the CURRENT column holds its number of rows and not its contents, which get
      // prints instead.
      EXPECT_EQ(words[1], "table");
      EXPECT_EQ(words[2], "11") << "the sample file's types: " << line;
    }
  }
}

TEST_F(ToolCommands, ResetPutsTheBuiltInDefaultsBackAndStoresThem) {
  // Changes fields of two groups, from 4 to 9 and from 50 to 70, so that a reset limited to one
  // group would show. One is checked in the database afterwards, the other through a new run.
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9", "General.CPUOccupy=70"}).status, 0);
  const ToolResult result = Tool({"reset"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_NE(result.out.find("built-in defaults"), std::string::npos) << result.out;
  EXPECT_EQ(StoredDocument()["RealMonitorInfo"]["PreviewWndSplitNum"].asInt(), 4);
  EXPECT_EQ(Get("General.CPUOccupy"), "50\n");
}

TEST_F(ToolCommands, ExportGivesTheJsonOfTheCurrentRecords) {
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  ToolResult result = Tool({"export"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  Json::Value exported;
  ASSERT_TRUE(ParseJson(result.out, exported)) << result.out;
  EXPECT_EQ(exported["RealMonitorInfo"]["PreviewWndSplitNum"].asInt(), 9);
  // These two groups are what sets export apart from show, whose output contains both: export
  // gives the settings records without the version and schedule data kept with them.
  EXPECT_FALSE(exported.isMember("VersionInfo"));
  EXPECT_FALSE(exported.isMember("AlarmSchedule"));

  const std::string file = scratch.File("export.json");
  const ToolResult toFile = Tool({"export", file});
  ASSERT_EQ(toFile.status, 0) << Describe(toFile);
  EXPECT_EQ(toFile.out, "");
  // With a file argument the same bytes go to the file and none to standard output, so scripts can
  // use either form.
  EXPECT_EQ(ReadFile(file), result.out);

  // The folder "missing" is never created, so opening the file fails. The tool must report that
  // through its status and standard error rather than create the folder or succeed silently.
  const ToolResult unwritable = Tool({"export", scratch.File("missing/export.json")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << Describe(unwritable);
}

// The value goes 9, backup, 16, load. The step to 16 matters: without it a load that does nothing
// would also end at 9.
TEST_F(ToolCommands, DumpAndLoadMakeABackupAndBringItBack) {
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  const std::string backup = scratch.File("backup.json");
  ToolResult result = Tool({"dump", backup});
  ASSERT_EQ(result.status, 0) << Describe(result);
  // Compares text and not parsed JSON, so differences in layout or member order would fail as
  // well. Without a file name dump prints this same text.
  EXPECT_EQ(ReadFile(backup), StoredText()) << "byte for byte as this workstation reads it";
  result = Tool({"dump"});
  EXPECT_EQ(result.out, ReadFile(backup));

  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=16"}).status, 0);
  result = Tool({"load", backup});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_NE(result.out.find("(JSON)"), std::string::npos) << result.out;
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "9\n");
}

TEST_F(ToolCommands, ALegacyXmlDocumentIsLoadedAndStoredBackAsJson) {
  // The text has two top-level elements and no common root, so it is not one well-formed XML
  // document; the loader has to accept the groups side by side.
  const std::string legacy =
      scratch.Write("legacy.xml",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<RealMonitorInfo><PreviewWndSplitNum>16</PreviewWndSplitNum>"
                    "<CPUOccupy>35</CPUOccupy></RealMonitorInfo>\n"
                    "<TvWall><StayTime>45</StayTime></TvWall>\n");
  const ToolResult result = Tool({"load", legacy});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_NE(result.out.find("(XML)"), std::string::npos) << result.out;
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "16\n");
  // CPUOccupy stands inside RealMonitorInfo in the document but belongs to the General record, so
  // a field's group name does not always tell where its value is stored.
  EXPECT_EQ(Get("General.CPUOccupy"), "35\n");
  EXPECT_EQ(Get("TvWall.StayTime"), "45\n");

  const Json::Value stored = StoredDocument();
  ASSERT_TRUE(stored.isObject()) << "stored back as JSON";
  EXPECT_EQ(stored["RealMonitorInfo"]["PreviewWndSplitNum"].asInt(), 16);
  // The XML has no VersionInfo, so its presence shows that the stored document was built anew from
  // the loaded records and is not a plain translation of the input.
  EXPECT_TRUE(stored.isMember("VersionInfo"));
}

TEST_F(ToolCommands, ADefaultConfigurationWithAHigherVersionReplacesTheStoredOne) {
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  Json::Value defaults;
  ASSERT_TRUE(ParseJson(Tool({"export"}).out, defaults));
  // Takes an export as the template, so the file is a complete configuration that differs from the
  // stored settings in one value, 25 against 9.
  defaults["RealMonitorInfo"]["PreviewWndSplitNum"] = 25;
  const std::string file = scratch.Write("defaults.json", defaults.toStyledString());

  // Version 5 is above the stored default version, which is 0 after a first login, and --check is
  // given, so the import replaces even a value the user has set.
  ToolResult result = Tool({"import-default", file, "--version", "5", "--check"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_NE(result.out.find("stored the imported defaults (version 5)"), std::string::npos)
      << result.out;
  EXPECT_EQ(StoredDocument()["VersionInfo"]["DefaultVersion"].asInt64(), 5);
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "25\n");

  defaults["RealMonitorInfo"]["PreviewWndSplitNum"] = 36;
  scratch.Write("defaults.json", defaults.toStyledString());
  // Each run lacks one condition for replacing: the first offers version 5, which is not higher
  // than the stored 5, the second offers the higher 9 but no --check. Both must succeed and still
  // keep the stored settings.
  for (const auto& arguments : {std::vector<std::string>{"--version", "5", "--check"},
                                std::vector<std::string>{"--version", "9"}}) {
    std::vector<std::string> command = {"import-default", file};
    command.insert(command.end(), arguments.begin(), arguments.end());
    result = Tool(command);
    ASSERT_EQ(result.status, 0) << Describe(result);
    EXPECT_NE(result.out.find("kept the stored settings"), std::string::npos) << result.out;
    // The file now says 36, so 25 can only come from the import before the loop; an import wrongly
    // applied would show here.
    EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "25\n");
  }
}

TEST_F(ToolCommands, ThePluginsLogGoesWhereTheLogOptionSays) {
  // The file does not exist beforehand, and without the option the log would be localconfig.log in
  // the data directory. Checking both places shows that the log is redirected and not written
  // twice.
  const std::string log = scratch.File("plugin.log");
  const ToolResult result = Tool({"--log", log, "get", "FileStorage.strRecPath"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_NE(ReadFile(log).find("FileStorageConfigManager"), std::string::npos) << ReadFile(log);
  EXPECT_FALSE(fs::exists(dataDir + "/localconfig.log")) << "the log goes where --log says";
}

TEST_F(ToolCommands, AlarmTypesListsTheTableOfTheDataDirectory) {
  ToolResult result = Tool({"alarm-types"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 12u) << "a header and the eleven sample types\n" << result.out;
  EXPECT_EQ(Words(lines[0])[0], "ID");
  // Words splits the description "Motion detected" at its blank, so the row has six words although
  // it has fewer cells.
  EXPECT_EQ(Words(lines[1]), (std::vector<std::string>{"101", "Motion", "detected", "1", "1",
                                                       "Sounds/soft_chime.wav"}));
  EXPECT_EQ(Get("Alarm.AlarmTypeInfo"), result.out);

  // Both ways to the table tell alike of a file that does not give one.
  const struct {
    const char* content;
    const char* message;
  } malformed[] = {
      {"<MapFlashInfo><Category id=\"1\"", "not well-formed"},
      {"<MapFlashInfo><Category id=\"1\"/></MapFlashInfo>",
       "lacks its MapFlashInfo or AlarmTypeInfo element"},
  };
  // The first text breaks off inside a tag and cannot be parsed; the second parses but has no
  // AlarmTypeInfo. Each has its own message, and both messages must name the file.
  for (const auto& c : malformed) {
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the tool starts, and opening it has already dropped the content of the
    // previous case.
    std::ofstream(dataDir + "/AlarmTypeInfo.xml") << c.content;
    result = Tool({"alarm-types"});
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << Describe(result);
    EXPECT_NE(result.err.find(dataDir + "/AlarmTypeInfo.xml"), std::string::npos);
    const ToolResult get = Tool({"get", "Alarm.AlarmTypeInfo"});
    EXPECT_EQ(get.status, 1) << Describe(get);
    // Asks for the same text from both commands, so a change to the message in one must be made in
    // the other too. Nothing may reach standard output, where a script would take it for a table.
    EXPECT_EQ(get.err, result.err);
    EXPECT_EQ(get.out, "");
  }
}

TEST_F(ToolCommands, TablesAlignWideCharactersByTheirWidthOnTheTerminal) {
  ASSERT_EQ(Tool({"show"}).status, 0);
  fs::copy_file(dataDir + "/AlarmTypeInfo_zh.xml", dataDir + "/AlarmTypeInfo.xml",
                fs::copy_options::overwrite_existing);
  // Two characters in six bytes, four columns wide. Padding by bytes would put the next cell two
  // columns too far left, padding by characters two too far right, so only the width on the
  // terminal lines up.
  const std::string folder = scratch.File("\xe5\xbd\x95\xe5\x83\x8f");  // "recordings"
  fs::create_directories(folder);
  ASSERT_EQ(Tool({"set", "FileStorage.strRecPath=" + folder}).status, 0);
  // Whatever locale the user has, or none at all.
  const std::map<std::string, std::string> locales[] = {
      {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}},
      {{"LC_ALL", "C.UTF-8"}},
      {{"LC_ALL", "C"}},
  };
  // Three locales times two commands. The expected columns are the same in each run, so the tool's
  // width calculation must not depend on the locale of its environment.
  for (const auto& locale : locales) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"alarm-types"}, std::vector<std::string>{"list", "FileStorage"}}) {
      const ToolResult result = Tool(command, ToolLaunch{locale, "", "", false, 0, ""});
      ASSERT_EQ(result.status, 0) << Describe(result);
      const std::vector<std::string> lines = Lines(result.out);
      ASSERT_GT(lines.size(), 2u);
      const std::vector<std::size_t> header = CellColumns(lines[0]);
      bool wide = false;
      for (const std::string& line : lines) {
        // Remembers whether any line held a wide character. With ASCII text only, the alignment
        // checks would pass without testing anything.
        wide = wide || ChineseTextWidth(line) != line.size();
        const std::vector<std::size_t> cells = CellColumns(line);
        // The bound on both sizes keeps the indexes valid when a line splits into more or fewer
        // cells than the header.
        for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i) {
          EXPECT_EQ(cells[i], header[i]) << command[0] << ", cell " << i << ":\n" << result.out;
        }
      }
      EXPECT_TRUE(wide) << "the table holds Chinese text\n" << result.out;
    }
  }
}

TEST_F(ToolCommands, ThePluginsWarningsAndErrorsOfARunReachStandardError) {
  const ToolResult first = Tool({"show"});
  ASSERT_EQ(first.status, 0) << Describe(first);
  EXPECT_EQ(first.err, "") << "the notices of a first login stay in the log";

  // The statement has no WHERE clause, but the login above stored the only row. ExecSql gives an
  // empty string on success, so the comparison stops the test if the update fails.
  ASSERT_EQ(ExecSql(Database(), "UPDATE local_config SET document = 'not a document {'"), "");
  const ToolResult result = Tool({"get", "Video.PreviewWndSplitNum"});
  // An unreadable document does not fail the run: the defaults take its place, hence status 0 and
  // the value 4. The messages on standard error are the user's only sign of the replacement.
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, "4\n");
  EXPECT_NE(result.err.find("localconfig: the plugin logged: Parse Json LocalConfig Failed"),
            std::string::npos)
      << Describe(result);
  EXPECT_NE(result.err.find("localconfig: the plugin logged: Unreadable Local Config replaced by "
                            "the defaults: not a document {"),
            std::string::npos)
      << Describe(result);
  EXPECT_EQ(result.err.find("exist."), std::string::npos) << "notices stay in the log";
  EXPECT_NE(ReadFile(dataDir + "/localconfig.log").find("Unreadable Local Config"),
            std::string::npos)
      << "and everything still goes to the log";

  // An alarm type file that nobody may write, in a layout the plugin would
  // change: the save leaves it alone and says so.
  const std::string file = dataDir + "/AlarmTypeInfo.xml";
  const std::string own = "<MapFlashInfo/><AlarmTypeInfo/>";
  scratch.Write("data/AlarmTypeInfo.xml", own);
  // Leaves read permission only, so the plugin can still load the table but its attempt to save
  // the file fails. The setting itself goes to the database, so the run still ends with status 0.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ToolResult set = Tool({"set", "TvWall.StayTime=44"});
  EXPECT_EQ(set.status, 0) << Describe(set);
  EXPECT_NE(set.err.find("localconfig: the plugin logged: Alarm type file " + file + " not saved"),
            std::string::npos)
      << Describe(set);
  EXPECT_EQ(ReadFile(file), own);

  // The export of a legacy XML document tries JSON first and logs its
  // conversion, by design: no fault of the run.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(ExecSql(Database(),
                    "UPDATE local_config SET document = '<TvWall><StayTime>45</StayTime></TvWall>'"),
            "");
  const ToolResult shown = Tool({"show"});
  EXPECT_EQ(shown.status, 0) << Describe(shown);
  EXPECT_EQ(shown.err, "") << Describe(shown);
}

TEST_F(ToolCommands, AnyUserNameAndServerKeyTheirOwnSettings) {
  // Names with quotes, SQL text, printf conversions, a line break, characters beyond ASCII and a
  // length of 300. They are keys of the row, so each must be stored and matched exactly as given.
  const std::string servers[] = {"srv'; DROP TABLE local_config; --", "%s%n:80"};
  const std::string users[] = {"o'brien \"the admin\"", "100%s%n", "line\nbreak",
                               "\xe7\x94\xa8\xe6\x88\xb7", std::string(300, 'u')};
  int value = 1;
  for (const std::string& s : servers) {
    for (const std::string& u : users) {
      // Numbers the pairs 1 to 10, so the first user has 1 at the first server and 6 at the
      // second. All are written before any is read: were two pairs to share a row, the earlier one
      // would read back the later value.
      const std::string assignment = "Video.PreviewWndSplitNum=" + std::to_string(value++);
      const ToolResult result =
          RunTool({"--data-dir", dataDir, "--user", u, "--server", s, "set", assignment}, io);
      ASSERT_EQ(result.status, 0) << Describe(result);
    }
  }
  // Starts the count again and walks the pairs in the same nesting, so each expected value is the
  // one that pair was given.
  value = 1;
  for (const std::string& s : servers) {
    for (const std::string& u : users) {
      const ToolResult result = RunTool(
          {"--data-dir", dataDir, "--user", u, "--server", s, "get", "Video.PreviewWndSplitNum"},
          io);
      EXPECT_EQ(result.out, std::to_string(value++) + "\n") << u << " at " << s;
    }
  }
  const std::vector<StoredRow> rows = StoredRows(Database());
  EXPECT_EQ(rows.size(), std::size(servers) * std::size(users));
  // The row count shows that no pair was merged or dropped and that the table survived the names;
  // the integrity check covers the database file itself.
  EXPECT_EQ(IntegrityCheck(Database()), "ok");
}

}  // namespace
