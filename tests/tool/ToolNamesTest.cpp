// What the tool says of itself: its version, and the names that the shell
// completion asks of it, which must be the commands, options and fields the
// tool really takes.
#include <set>
#include <sstream>

#include "tool/ToolFixture.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

using ToolNames = ToolFixture;

TEST_F(ToolNames, VersionIsTheProjectsAndImportDefaultKeepsItsVersionNumber) {
  for (const auto& arguments : {std::vector<std::string>{"--version"},
                                std::vector<std::string>{"show", "--version"},
                                std::vector<std::string>{"--version", "show"}}) {
    const ToolResult result = Tool(arguments);
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, std::string("localconfig ") + LC_PROJECT_VERSION + "\n");
  }
  const ToolResult missing = Tool({"import-default", "defaults.json", "--version"});
  EXPECT_EQ(missing.status, 2) << Describe(missing);
  EXPECT_NE(missing.err.find("option --version needs a value"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dataDir)) << "asking for the version touches nothing";
}

TEST_F(ToolNames, CommandsAndOptionsAreThoseOfTheHelpAndTheParser) {
  const std::string help = Tool({"--help"}).out;
  const ToolResult commands = Tool({"--names", "commands"});
  ASSERT_EQ(commands.status, 0) << Describe(commands);
  ASSERT_FALSE(Lines(commands.out).empty());
  for (const std::string& synopsis : Lines(commands.out)) {
    EXPECT_NE(help.find("\n  " + synopsis), std::string::npos) << synopsis;
    const ToolResult own = Tool({FirstWord(synopsis), "--help"});
    EXPECT_EQ(own.status, 0) << synopsis << "\n" << Describe(own);
  }

  // Every option the help names is offered, and no other.
  std::set<std::string> inHelp;
  std::istringstream lines(help.substr(help.find("Options:")));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  --", 0) == 0) inHelp.insert(FirstWord(line.substr(2)));
  }
  const ToolResult options = Tool({"--names", "options"});
  ASSERT_EQ(options.status, 0) << Describe(options);
  std::set<std::string> offered;
  for (const std::string& option : Lines(options.out)) {
    offered.insert(FirstWord(option));
    // The parser takes each, with a value where the synopsis gives one.
    std::vector<std::string> arguments = {"--help", FirstWord(option)};
    if (option.find(' ') != std::string::npos) arguments.push_back("x");
    const ToolResult parsed = Tool(arguments);
    EXPECT_EQ(parsed.status, 0) << option << "\n" << Describe(parsed);
  }
  EXPECT_EQ(offered, inHelp);
}

TEST_F(ToolNames, FieldsAreThoseThatListShows) {
  const ToolResult fields = Tool({"--names", "fields"});
  ASSERT_EQ(fields.status, 0) << Describe(fields);
  const ToolResult list = Tool({"list"});
  ASSERT_EQ(list.status, 0) << Describe(list);
  std::vector<std::string> listed;
  for (const std::string& line : Lines(list.out)) listed.push_back(FirstWord(line));
  ASSERT_FALSE(listed.empty());
  listed.erase(listed.begin());  // the header
  EXPECT_EQ(Lines(fields.out), listed);
}

TEST_F(ToolNames, AnUnknownKindIsAUsageError) {
  const ToolResult result = Tool({"--names", "colours"});
  EXPECT_EQ(result.status, 2) << Describe(result);
  EXPECT_NE(result.err.find("--names takes commands, options or fields, not 'colours'"),
            std::string::npos)
      << Describe(result);
  EXPECT_EQ(result.out, "");
}

}  // namespace
