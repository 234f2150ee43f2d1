// What the tool says of itself: its version, and the names that the shell
// completion asks of it, which must be the commands, options and fields the
// tool really takes.
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "tool/ToolFixture.h"

namespace {

// Runs the tool and checks its answers against one another: what --names prints is compared with
// the help, with what the parser accepts and with the rows of `list`, so no table of expected
// names has to be kept here. Three small helpers cut printed text into lines, first words and rows
// that can be compared. The test of the plugin's keys carries state between runs: each `load`
// stores a document that the next `list` reads, and both are judged against a listing taken before
// the first load.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Without a blank, find gives npos and the whole text comes back; a text that starts with a blank
// gives an empty word.
std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// The rows of `list`, each field's words apart from the columns' widths.
std::vector<std::string> ListRows(const std::string& list) {
  std::vector<std::string> rows;
  for (const std::string& line : Lines(list)) {
    std::istringstream words(line);
    std::string row;
    // Reading by words drops the padding, so a longer value that widens a column doesn't make the
    // other rows look changed.
    for (std::string word; words >> word;) row += (row.empty() ? "" : " ") + word;
    rows.push_back(row);
  }
  return rows;
}

using ToolNames = ToolFixture;

TEST_F(ToolNames, VersionIsTheProjectsAndImportDefaultKeepsItsVersionNumber) {
  for (const auto& arguments : {std::vector<std::string>{"--version"},
                                std::vector<std::string>{"show", "--version"},
                                std::vector<std::string>{"--version", "show"}}) {
    const ToolResult result = Tool(arguments);
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, std::string("localconfig ") + LC_PROJECT_VERSION + "\n");
  }
  // Here --version is import-default's own option and takes a value; standing last it has none,
  // hence the usage error instead of the version line.
  const ToolResult missing = Tool({"import-default", "defaults.json", "--version"});
  EXPECT_EQ(missing.status, 2) << Describe(missing);
  EXPECT_NE(missing.err.find("option --version needs a value"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dataDir)) << "asking for the version touches nothing";
}

TEST_F(ToolNames, CommandsAndOptionsAreThoseOfTheHelpAndTheParser) {
  const std::string help = Tool({"--help"}).out;
  const ToolResult commands = Tool({"--names", "commands"});
  ASSERT_EQ(commands.status, 0) << Describe(commands);
  // An empty answer would let the loop below pass without checking anything.
  ASSERT_FALSE(Lines(commands.out).empty());
  for (const std::string& synopsis : Lines(commands.out)) {
    // The newline and two blanks tie the synopsis to the start of a help line; text may follow it
    // there.
    EXPECT_NE(help.find("\n  " + synopsis), std::string::npos) << synopsis;
    const ToolResult own = Tool({FirstWord(synopsis), "--help"});
    EXPECT_EQ(own.status, 0) << synopsis << "\n" << Describe(own);
  }

  // Every option the help names is offered, and no other.
  std::set<std::string> inHelp;
  std::istringstream lines(help.substr(help.find("Options:")));
  for (std::string line; std::getline(lines, line);) {
    // rfind from position 0 matches only at the line's start, so lines indented deeper are passed
    // over. "  --name VALUE" gives "--name".
    if (line.rfind("  --", 0) == 0) inHelp.insert(FirstWord(line.substr(2)));
  }
  const ToolResult options = Tool({"--names", "options"});
  ASSERT_EQ(options.status, 0) << Describe(options);
  std::set<std::string> offered;
  for (const std::string& option : Lines(options.out)) {
    offered.insert(FirstWord(option));
    // The parser takes each, with a value where the synopsis gives one.
    std::vector<std::string> arguments = {"--help", FirstWord(option)};
    // An option that needs a value would be a usage error without one, and the status below would
    // not be 0.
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
  // Compared as vectors, unlike the options' sets: order and repeats count too.
  EXPECT_EQ(Lines(fields.out), listed);
}

// The plugin's own document names every key it writes; each must reach a
// field of the tool. One key at a time is changed in that document, which is
// loaded, and exactly one row of `list` must change with it. The map-flash
// array is a table of the tool, shown only, and is left aside.
TEST_F(ToolNames, FieldsReachEveryKeyThePluginWrites) {
  const ToolResult exported = Tool({"export"});
  ASSERT_EQ(exported.status, 0) << Describe(exported);
  Json::Value written;
  ASSERT_TRUE(ParseJson(exported.out, written)) << exported.out;
  const ToolResult before = Tool({"list"});
  ASSERT_EQ(before.status, 0) << Describe(before);
  const std::vector<std::string> listed = ListRows(before.out);
  const ToolResult fields = Tool({"--names", "fields"});
  const std::vector<std::string> names = Lines(fields.out);

  struct Leaf {
    std::vector<std::string> path;
    Json::Value value;
  };
  std::vector<Leaf> leaves;
  // A std::function, because the lambda has to call itself by name. The path is passed by value,
  // so siblings don't see each other's names.
  std::function<void(const Json::Value&, std::vector<std::string>)> walk =
      [&](const Json::Value& node, std::vector<std::string> path) {
        if (node.isObject()) {
          for (const std::string& name : node.getMemberNames()) {
            std::vector<std::string> inner = path;
            inner.push_back(name);
            walk(node[name], inner);
          }
        } else if (!node.isArray()) {
          leaves.push_back({path, node});
        }
      };
  walk(written, {});
  // Guards against an export with few keys, for which the loop below would prove little.
  ASSERT_GT(leaves.size(), 60u);

  const std::string file = io + "/probe.json";
  std::map<std::string, std::string> fieldOf;
  for (const Leaf& leaf : leaves) {
    std::string key;
    // The path {"TvWall", "StayTime"} becomes "TvWall.StayTime".
    for (const std::string& part : leaf.path) key += (key.empty() ? "" : ".") + part;
    std::vector<Json::Value> candidates;
    if (leaf.value.isBool()) {
      candidates = {Json::Value(!leaf.value.asBool())};
    } else if (leaf.value.isString()) {
      candidates = {Json::Value(dataDir)};
    } else {
      // A number gets several candidates, since one of them may leave the listing as it was. The
      // present value is skipped because it could show no change: for 1, the candidates are 2, 0
      // and 3.
      for (int value : {1, 2, 0, 3}) {
        if (value != leaf.value.asInt()) candidates.emplace_back(value);
      }
    }
    std::vector<std::string> changed;
    for (const Json::Value& candidate : candidates) {
      // Each probe starts from the exported document, so loading it also puts back the key changed
      // before; that keeps `listed` valid as the baseline for every key.
      Json::Value probe = written;
      Json::Value* node = &probe;
      for (const std::string& part : leaf.path) node = &(*node)[part];
      *node = candidate;
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the tool reads it.
      std::ofstream(file) << probe.toStyledString();
      const ToolResult load = Tool({"load", file});
      ASSERT_EQ(load.status, 0) << key << "\n" << Describe(load);
      const ToolResult after = Tool({"list"});
      ASSERT_EQ(after.status, 0) << Describe(after);
      const std::vector<std::string> lines = ListRows(after.out);
      // Rows are compared by index, which needs equal counts.
      ASSERT_EQ(lines.size(), listed.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != listed[i]) changed.push_back(FirstWord(lines[i]));
      }
      // Stopping at the first candidate that shows a change keeps `changed` to the rows of a
      // single load.
      if (!changed.empty()) break;
    }
    ASSERT_EQ(changed.size(), 1u) << key << " changes no field, or more than one, of `list`:"
                                  << ::testing::PrintToString(changed);
    EXPECT_NE(std::find(names.begin(), names.end(), changed[0]), names.end()) << changed[0];
    // Two keys that move the same field would each pass the checks above; comparing with the
    // earlier keys finds them.
    for (const auto& other : fieldOf) {
      EXPECT_NE(other.second, changed[0]) << key << " and " << other.first << " share a field";
    }
    fieldOf[key] = changed[0];
  }
}

TEST_F(ToolNames, AnUnknownKindIsAUsageError) {
  const ToolResult result = Tool({"--names", "colours"});
  EXPECT_EQ(result.status, 2) << Describe(result);
  EXPECT_NE(result.err.find("--names takes commands, options or fields, not 'colours'"),
            std::string::npos)
      << Describe(result);
  // The complaint goes to the error stream alone, so a completion reading the output gets no false
  // names.
  EXPECT_EQ(result.out, "");
}

}  // namespace
