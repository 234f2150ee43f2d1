// Help, usage errors and refused inputs: what the tool answers before (or
// without) the plugin's store having to do anything.
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

// Every command, from the tool's own table: `--names commands` gives each
// with its arguments, one a line.
std::vector<std::string> Commands(const std::string& io) {
  const ToolResult result = RunTool({"--names", "commands"}, io);
  EXPECT_EQ(result.status, 0) << Describe(result);
  std::vector<std::string> commands;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    commands.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_FALSE(commands.empty()) << Describe(result);
  return commands;
}

using ToolUsage = ToolFixture;

// A message shows a long name by its first 200 characters and an ellipsis,
// never whole; a character of several bytes is never cut.
TEST_F(ToolUsage, AMessageShowsALongNameShortened) {
  const std::string accented = "\xc3\xa9";
  std::string longUser;
  for (int i = 0; i < 300; ++i) longUser += accented;
  const std::string longServer(250, 's');
  const std::string longFolder = scratch.File(std::string(220, 'f'));
  std::filesystem::create_directories(longFolder);
  const std::string longDatabase = longFolder + "/settings.db";
  ASSERT_EQ(Tool({"--db", longDatabase, "show"}).status, 0);
  const ToolResult result =
      RunTool({"--data-dir", dataDir, "--db", longDatabase, "--user", longUser, "--server",
               longServer, "history"},
              io);
  EXPECT_EQ(result.status, 1) << Describe(result);
  std::string shownUser;
  for (int i = 0; i < 200; ++i) shownUser += accented;
  const std::string ellipsis = "\xe2\x80\xa6";
  EXPECT_NE(result.err.find("user '" + shownUser + ellipsis + "' at '" +
                            longServer.substr(0, 200) + ellipsis + "'"),
            std::string::npos)
      << Describe(result);
  EXPECT_EQ(result.err.find(longUser), std::string::npos) << Describe(result);
  EXPECT_EQ(result.err.find(longServer), std::string::npos) << Describe(result);

  // The database's name too, where the tool names it.
  const ToolResult onto = RunTool(
      {"--data-dir", dataDir, "--db", longDatabase, "export", longDatabase}, io);
  EXPECT_EQ(onto.status, 1) << Describe(onto);
  EXPECT_NE(onto.err.find("the database '" + longDatabase.substr(0, 200) + ellipsis + "'"),
            std::string::npos)
      << Describe(onto);
}

TEST_F(ToolUsage, HelpNamesEveryCommandAndOption) {
  const ToolResult result = RunTool({"--help"}, io);
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.err, "");
  for (const std::string& command : Commands(io)) {
    EXPECT_NE(result.out.find("  " + command), std::string::npos) << command;
  }
  for (const char* option : {"--data-dir", "--db", "--user", "--server", "--log", "--plugin"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
}

TEST_F(ToolUsage, EveryCommandHasItsOwnHelp) {
  for (const std::string& command : Commands(io)) {
    for (const auto& arguments : {std::vector<std::string>{command, "--help"},
                                  std::vector<std::string>{"--help", command}}) {
      const ToolResult result = RunTool(arguments, io);
      EXPECT_EQ(result.status, 0) << command << "\n" << Describe(result);
      EXPECT_EQ(result.out.rfind("Usage: localconfig [OPTIONS] " + command, 0), 0u)
          << Describe(result);
    }
  }
  EXPECT_FALSE(fs::exists(dataDir)) << "help touches nothing";
}

// What a synopsis says of a command's arguments: the words that name it
// ("admin secure" for an action of a family), how many arguments it takes
// at least and at most (`any`: a placeholder with "..."), and the options it
// must be given to reach its arity check ("--version N").
struct Arity {
  std::vector<std::string> name;
  std::size_t least = 0;
  std::size_t most = 0;
  bool any = false;
  std::vector<std::string> needed;
};

Arity ArityOf(const std::string& synopsis) {
  std::istringstream in(synopsis);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  Arity arity;
  arity.name.push_back(words.at(0));
  std::size_t i = 1;
  // An action's name is a word of small letters after the family's.
  for (; i < words.size() && words[i].find_first_not_of("abcdefghijklmnopqrstuvwxyz-") ==
                                 std::string::npos && words[i][0] != '-';
       ++i) {
    arity.name.push_back(words[i]);
  }
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool optional = word[0] == '[';
    const std::string bare = word.substr(optional ? 1 : 0);
    if (bare[0] == '-') {
      // An option, and its value's placeholder where one follows.
      const bool takesValue = i + 1 < words.size() && std::isupper(static_cast<unsigned char>(
                                                          words[i + 1][0])) &&
                              bare.back() != ']';
      if (!optional) arity.needed.push_back(bare);
      if (takesValue) {
        ++i;
        if (!optional) arity.needed.push_back("1");
      }
      continue;
    }
    if (word.find("...") != std::string::npos) arity.any = true;
    ++arity.most;
    if (!optional) ++arity.least;
  }
  return arity;
}

// The arity checks, the help and the completion's names come from the one
// command table: every command that `--names commands` gives has its line in
// the help and its own help, and is refused with its usage line when given
// one argument too few or too many.
TEST_F(ToolUsage, EveryCommandsArityHelpAndNameComeFromOneTable) {
  const ToolResult names = RunTool({"--names", "commands"}, io);
  ASSERT_EQ(names.status, 0) << Describe(names);
  const ToolResult help = RunTool({"--help"}, io);
  ASSERT_EQ(help.status, 0) << Describe(help);
  std::istringstream lines(names.out);
  std::size_t commands = 0;
  for (std::string synopsis; std::getline(lines, synopsis);) {
    ++commands;
    SCOPED_TRACE(synopsis);
    EXPECT_NE(help.out.find("\n  " + synopsis), std::string::npos) << help.out;
    const Arity arity = ArityOf(synopsis);
    const std::string name = arity.name.size() == 1 ? arity.name[0]
                                                    : arity.name[0] + " " + arity.name[1];
    const ToolResult own = RunTool({arity.name[0], "--help"}, io);
    EXPECT_EQ(own.status, 0) << Describe(own);
    if (arity.name.size() == 1) {
      EXPECT_EQ(own.out.rfind("Usage: localconfig [OPTIONS] " + synopsis + "\n", 0), 0u)
          << Describe(own);
    } else {
      EXPECT_NE(own.out.find("\n  " + synopsis + "\n"), std::string::npos) << Describe(own);
    }
    const auto refused = [&](std::size_t count, const char* which) {
      std::vector<std::string> arguments = arity.name;
      for (std::size_t n = 0; n < count; ++n) arguments.push_back("a" + std::to_string(n));
      arguments.insert(arguments.end(), arity.needed.begin(), arity.needed.end());
      const ToolResult result = Tool(arguments);
      EXPECT_EQ(result.status, 2) << Describe(result);
      EXPECT_NE(result.err.find(std::string(which) + " arguments for " + name +
                                "; usage: localconfig " + synopsis + "\n"),
                std::string::npos)
          << Describe(result);
    };
    if (arity.least > 0) refused(arity.least - 1, "too few");
    // A family's own command ("policy") takes a word after it for an action.
    const bool family = names.out.find("\n" + synopsis + " ") != std::string::npos ||
                        names.out.rfind(synopsis + " ", 0) == 0;
    if (family) {
      const ToolResult result = Tool({synopsis, "a0"});
      EXPECT_EQ(result.status, 2) << Describe(result);
      EXPECT_NE(result.err.find("unknown " + synopsis + " action 'a0'"), std::string::npos)
          << Describe(result);
    } else if (!arity.any) {
      refused(arity.most + 1, "too many");
    }
  }
  EXPECT_GE(commands, 19u) << names.out;
  EXPECT_FALSE(fs::exists(Database())) << "a usage error opens no database";
}

TEST_F(ToolUsage, UsageErrorsExitWithTwoAndTouchNothing) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--frobnicate", "show"}, "unknown option '--frobnicate'"},
      {{"show", "extra"}, "too many arguments for show"},
      {{"get"}, "too few arguments for get"},
      {{"get", "Video.PreviewWndSplitNum", "Video.PlayMode"}, "too many arguments for get"},
      {{"get", "Video"}, "expected SECTION.FIELD, not 'Video'"},
      {{"get", ".PlayMode"}, "expected SECTION.FIELD"},
      {{"set"}, "too few arguments for set"},
      {{"set", "Video.PreviewWndSplitNum"}, "expected SECTION.FIELD=VALUE"},
      {{"set", "Video=4"}, "expected SECTION.FIELD=VALUE"},
      {{"list", "Video", "General"}, "too many arguments for list"},
      {{"import-default", "defaults.json"}, "import-default needs --version N"},
      {{"import-default", "defaults.json", "--version", "five"}, "--version takes a whole number"},
      {{"import-default", "--version", "5"}, "too few arguments for import-default"},
      {{"show", "--check"}, "--check belongs to import-default only"},
      {{"show", "--version", "3"}, "--version belongs to import-default only"},
      {{"load"}, "too few arguments for load"},
      {{"dump", "a", "b"}, "too many arguments for dump"},
      {{"show", "--db"}, "option --db needs a value"},
      {{"--user=", "show"}, "option --user needs a non-empty value"},
      {{"admin"}, "admin needs an action: secure"},
      {{"admin", "frobnicate"}, "unknown admin action 'frobnicate'; admin takes: secure"},
      {{"admin", "secure", "extra"}, "too many arguments for admin secure"},
      {{"admin", "secure", "--offline"}, "--offline belongs to the commands that change"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Tool(c.arguments);
    EXPECT_EQ(result.status, 2) << Describe(result);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << Describe(result);
    EXPECT_NE(result.err.find("Try 'localconfig --help'."), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(Database())) << "a usage error opens no database";
}

TEST_F(ToolUsage, BadFieldsAndValuesAreRefusedBeforeTheDatabaseIsOpened) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"get", "Nowhere.PlayMode"}, "no such section 'Nowhere'"},
      {{"get", "Video.NoSuchField"}, "no such field 'Video.NoSuchField'"},
      {{"get", "video.PreviewWndSplitNum"}, "no such section 'video'"},
      {{"get", "General.TransientFlag"}, "no such field 'General.TransientFlag'"},
      {{"list", "Nowhere"}, "no such section 'Nowhere'"},
      {{"set", "Video.NoSuchField=1"}, "no such field 'Video.NoSuchField'"},
      {{"set", "Video.PreviewWndSplitNum=nine"}, "Video.PreviewWndSplitNum takes an int value"},
      {{"set", "Video.PreviewWndSplitNum=4.5"}, "not '4.5'"},
      {{"set", "Video.PreviewWndSplitNum=2147483648"}, "not '2147483648'"},
      {{"set", "Video.PreviewWndSplitNum="}, "not ''"},
      {{"set", "General.EnableLock=yes"}, "General.EnableLock takes a bool value"},
      {{"set", "Alarm.MapFlashInfo=1:1"}, "Alarm.MapFlashInfo is a table and cannot be set"},
      {{"set", "Video.PreviewWndSplitNum=9", "Key.PCShortcutKey=x"}, "Key.PCShortcutKey"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Tool(c.arguments);
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << Describe(result);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(Database())) << "nothing was stored, not even the defaults";
}

TEST_F(ToolUsage, MissingOrUnusableFilesAreNamedWithTheReason) {
  const std::string text = scratch.Write("notes.txt", std::string(4096, 'n'));
  const std::string garbage = scratch.Write("garbage.txt", "neither { json nor <xml");
  const std::string array = scratch.Write("array.json", "[1, 2, 3]");
  const std::string empty = scratch.Write("empty.xml", "");
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> messages;
  } cases[] = {
      {{"--db", text, "show"}, {"'" + text + "' is not a database"}},
      {{"--db", scratch.File("missing/x.db"), "show"},
       {"cannot open database file", "missing/x.db"}},
      {{"--db", scratch.Path().string(), "show"}, {"cannot open database file"}},
      {{"--plugin", scratch.File("nowhere.so"), "show"}, {"cannot load plugin", "nowhere.so"}},
      {{"--plugin", LC_HOST_LIBRARY_PATH, "show"}, {"is not a plugin", "Orq_Plugin_GetInstance"}},
      {{"--log", scratch.File("missing/x.log"), "show"},
       {"cannot write log file", "missing/x.log"}},
      {{"load", scratch.File("absent.json")},
       {"file '" + scratch.File("absent.json") + "' does not exist"}},
      {{"load", scratch.Path().string()}, {"is a directory"}},
      {{"load", garbage}, {"neither a JSON object nor an XML document", "nothing was stored"}},
      {{"load", array}, {"neither a JSON object nor an XML document"}},
      {{"load", empty}, {"neither a JSON object nor an XML document"}},
      {{"import-default", scratch.File("absent.json"), "--version", "2"}, {"does not exist"}},
      {{"dump"}, {"nothing is stored for user 'tester' at '10.0.0.7:8000'"}},
  };
  for (const auto& c : cases) {
    const ToolResult result = Tool(c.arguments);
    EXPECT_EQ(result.status, 1) << Describe(result);
    for (const std::string& message : c.messages) {
      EXPECT_NE(result.err.find(message), std::string::npos) << message << "\n" << Describe(result);
    }
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(ReadFile(text), std::string(4096, 'n'))
      << "a file that is not a database stays as it was";
  EXPECT_TRUE(StoredRows(Database()).empty()) << "a refused load stores nothing";
}

TEST_F(ToolUsage, ADataDirectoryThatCannotBeCreatedIsRefused) {
  const std::string file = scratch.Write("plain", "x");
  const ToolResult result = RunTool({"--data-dir", file + "/sub", "--user", user, "show"}, io);
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_NE(result.err.find("cannot create data directory"), std::string::npos) << Describe(result);
}

TEST_F(ToolUsage, ANewDataDirectoryGetsTheSampleAlarmTypeFilesAndTheFallbackFolders) {
  ASSERT_EQ(Tool({"alarm-types"}).status, 0);
  for (const char* name : {"AlarmTypeInfo.xml", "AlarmTypeInfo_zh.xml", "AlarmTypeInfo_en.xml"}) {
    const std::string content = ReadFile(dataDir + "/" + name);
    EXPECT_NE(content.find("<MapFlashInfo>"), std::string::npos) << name;
    EXPECT_NE(content.find("<AlarmTypeInfo>"), std::string::npos) << name;
  }
  // The plugin stores these in place of a storage path that is empty or
  // missing, as it is for every new user.
  for (const char* folder : {"Record", "Picture"}) {
    EXPECT_TRUE(fs::is_directory(dataDir + "/" + folder)) << folder;
  }
  ASSERT_EQ(Tool({"get", "FileStorage.strRecPath"}).out, dataDir + "/Record\n");
  EXPECT_TRUE(fs::is_directory(Get("FileStorage.strPath").substr(0, dataDir.size() + 8)))
      << Get("FileStorage.strPath");

  // A directory that has its own file keeps it, and gets no other sample.
  // (The plugin that would read the file is not found, so that nothing but
  // the preparation touches the directory.)
  ScratchDirectory other;
  const std::string own = "<MapFlashInfo/><AlarmTypeInfo/>";
  other.Write("AlarmTypeInfo.xml", own);
  ASSERT_EQ(RunTool({"--data-dir", other.Path().string(), "--user", user, "--plugin",
                     other.File("none.so"), "show"},
                    io)
                .status,
            1);
  EXPECT_EQ(ReadFile(other.File("AlarmTypeInfo.xml")), own);
  EXPECT_FALSE(fs::exists(other.File("AlarmTypeInfo_en.xml")));
  EXPECT_TRUE(fs::is_directory(other.File("Record")));
}

TEST_F(ToolUsage, TheDefaultDataDirectoryFollowsTheBaseDirectoryRules) {
  const std::string xdg = scratch.File("xdg");
  const std::string home = scratch.File("home");
  fs::create_directories(home);
  ASSERT_EQ(
      RunTool({"--user", user, "alarm-types"}, io, {{"XDG_DATA_HOME", xdg}, {"HOME", home}}).status,
      0);
  EXPECT_TRUE(fs::exists(xdg + "/localconfig/AlarmTypeInfo.xml"));
  EXPECT_FALSE(fs::exists(home + "/.local"));

  for (const std::string& unusable : {std::string(), std::string("relative/dir")}) {
    const ToolResult result =
        RunTool({"--user", user, "alarm-types"}, io, {{"XDG_DATA_HOME", unusable}, {"HOME", home}});
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_TRUE(fs::exists(home + "/.local/share/localconfig/AlarmTypeInfo.xml")) << unusable;
  }
}

TEST_F(ToolUsage, OutputThatCannotBeWrittenFailsEveryRunThatPrints) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  ToolLaunch full;
  full.output = "/dev/full";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"get", "--help"}, {"--version"}, {"--names", "fields"}, {"export"}}) {
    const ToolResult result = Tool(arguments, full);
    EXPECT_EQ(result.status, 1) << arguments[0] << "\n" << Describe(result);
    EXPECT_NE(result.err.find("localconfig: cannot write to standard output"), std::string::npos)
        << Describe(result);
  }
}

}  // namespace
