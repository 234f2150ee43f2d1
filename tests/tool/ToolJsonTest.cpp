// The tool's machine-readable answers on both stores: what --json writes is
// what the text of the same command says (the same fields, values and order),
// every `value` of `list --json` goes back through `set` unchanged, `set
// --expect` refuses whole a change made on a value that changed meanwhile,
// and `monitor --json` writes the settings, then a line for each change.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "ValueText.h"
#include "tool/PostgresToolFixture.h"

namespace {

// Checks the tool's JSON output by running it as a separate process, mostly twice for one command:
// the text answer is cut into lines and cells, the --json answer is parsed, and the two are
// compared field by field. Settings and policy are first stored through the tool itself, so a test
// reads back what earlier runs wrote to the store its fixture gives it. The tests on both stores
// share one fixture, which builds the command lines and checks the form of an answer. The usage
// tests at the end need no particular store and use the plain tool fixture. Order matters
// throughout: a later run sees the changes and locks of the runs before it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A text that does not parse fails the test without ending it, and the caller goes on with
// whatever ParseJson left in the value.
Json::Value ParsedJson(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, value)) << text;
  return value;
}

// The cells of a line of an aligned table: the texts between runs of two
// blanks or more (no cell of these tests holds two blanks in a row).
std::vector<std::string> Cells(const std::string& line) {
  // Static, so the pattern is compiled once. The -1 below asks the iterator for the texts between
  // matches: "A.B  int (locked)  4  9" gives the four cells "A.B", "int (locked)", "4" and "9",
  // the single blank inside the second one being no gap.
  static const std::regex kGap("  +");
  std::vector<std::string> cells;
  for (std::sregex_token_iterator it(line.begin(), line.end(), kGap, -1), end; it != end; ++it) {
    cells.push_back(*it);
  }
  return cells;
}

// A value as a cell of `list` shows it: texts quoted; tables have a summary
// of their own, which `get` is asked for instead.
std::string CellOf(const Json::Value& field, const std::string& value) {
  return field["type"].asString() == "text" ? QuotedText(value) : value;
}

// Runs on behalf of a named user give that user and the server. An empty name leaves both options
// out, which is how the tests run commands for the site or for all users.
class ToolJson : public EitherStoreFixture {
 protected:
  // The general options come first and the command last. A run from the other workstation has a
  // data folder of its own on PostgreSQL only; on SQLite the folder holds the store itself, so
  // both workstations must use the same one and differ just by name.
  std::vector<std::string> On(const std::string& who, const std::vector<std::string>& command,
                              bool otherWorkstation = false) const {
    std::vector<std::string> all = {"--data-dir", otherWorkstation && IsPostgres() ? otherDataDir
                                                                                 : dataDir,
                                    "--workstation", otherWorkstation ? "ws-b" : "ws-a"};
    if (IsPostgres()) all.insert(all.end(), {"--db", Uri()});
    if (!who.empty()) all.insert(all.end(), {"--user", who, "--server", server});
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  ToolResult As(const std::string& who, const std::vector<std::string>& command,
                const ToolLaunch& launch = ToolLaunch()) {
    return RunTool(On(who, command), io, launch);
  }
  ToolResult Admin(const std::vector<std::string>& command) { return As("", command); }
  // The answer keeps its closing new line, so callers compare with "9\n" and not "9".
  std::string Get(const std::string& who, const std::string& field) {
    const ToolResult result = As(who, {"get", field});
    EXPECT_EQ(result.status, 0) << Describe(result);
    return result.out;
  }
  // The ASSERT leaves only this helper: after a failed run the calling test is marked failed but
  // goes on.
  void Succeeds(const std::string& who, const std::vector<std::string>& command) {
    const ToolResult result = As(who, command);
    ASSERT_EQ(result.status, 0) << Describe(result);
  }

  // The one object a --json run wrote: one line, ending with a new line.
  static Json::Value ObjectOf(const ToolResult& result) {
    // One new line in all, and that one at the end, together prove a single complete line. Testing
    // for empty output first keeps back() from being called on an empty string. As status 0 is
    // expected, runs that should fail cannot be read through here.
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    EXPECT_TRUE(!result.out.empty() && result.out.back() == '\n') << result.out;
    Json::Value object;
    EXPECT_TRUE(ParseJson(result.out, object)) << result.out;
    EXPECT_TRUE(object.isObject()) << result.out;
    return object;
  }
  // The command is taken by value, so that a test can pass the same vector for the text run and
  // the JSON run without --json sticking to it.
  Json::Value JsonOf(const std::string& who, std::vector<std::string> command) {
    command.push_back("--json");
    return ObjectOf(As(who, command));
  }

  // A storage folder whose name JSON and the table both have to escape.
  std::string OddFolder() {
    // Calling this again gives the same path, and creating a folder that exists is no error, so
    // tests use it both to store the value and to compare with it.
    const std::string folder = scratch.File("odd \"folder\" \\ ü");
    std::filesystem::create_directories(folder);
    return folder;
  }

  // ann with values of her own in a bool, an int and a text kept per
  // workstation.
  void StoreAnn() {
    Succeeds("ann", {"set", "Video.PreviewWndSplitNum=9", "General.NetTimeAdjust=true",
                     "FileStorage.strRecPath=" + OddFolder()});
  }
};

TEST_P(ToolJson, ListWritesTheFieldsListPrintsInItsOrderWithTheValuesGetPrints) {
  StoreAnn();
  // Locks one field, so that the listing has a "(locked)" mark to compare beside the workstation
  // ones.
  Succeeds("", {"policy", "set", "Alarm.EnableAlarmSound=false"});
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"list", "FileStorage"}}) {
    SCOPED_TRACE(command.back());
    const ToolResult text = As("ann", command);
    ASSERT_EQ(text.status, 0) << Describe(text);
    const Json::Value object = JsonOf("ann", command);
    EXPECT_EQ(object["user"].asString(), "ann");
    EXPECT_EQ(object["server"].asString(), server);
    std::vector<std::string> rows = Lines(text.out);
    ASSERT_FALSE(rows.empty());
    rows.erase(rows.begin());  // the header
    // Runs on across the sections and is never reset, so the nth field in the JSON must be the nth
    // row of the text. That checks the order as well as the contents.
    std::size_t row = 0;
    std::set<std::string> marked;
    for (const Json::Value& section : object["sections"]) {
      ASSERT_GT(section["fields"].size(), 0u) << section["name"];
      for (const Json::Value& field : section["fields"]) {
        const std::string name = field["field"].asString();
        SCOPED_TRACE(name);
        ASSERT_LT(row, rows.size());
        // The row is counted here, before the checks, which is why the message below looks at row
        // - 1.
        const std::vector<std::string> cells = Cells(rows[row++]);
        ASSERT_EQ(cells.size(), 4u) << rows[row - 1];
        EXPECT_EQ(cells[0], name);
        EXPECT_EQ(name, section["name"].asString() + "." + field["name"].asString());
        const bool workstation = field["workstation"].asBool();
        const bool locked = field["locked"].asBool();
        const std::string marks = workstation && locked ? " (workstation, locked)"
                                  : workstation         ? " (workstation)"
                                  : locked              ? " (locked)"
                                                        : "";
        EXPECT_EQ(cells[1], field["type"].asString() + marks);
        // Gathers the marked fields by name, so that the full listing can be held against an exact
        // set below. Without that, a mark missing from both forms would go unnoticed.
        if (!marks.empty()) marked.insert(name + marks);
        const std::string value = field["value"].asString();
        const std::string defaultValue = field["default"].asString();
        // The text listing only summarises a table, so its cells cannot be compared with the JSON
        // value; the output of get, less its new line, can.
        if (field["type"].asString() == "table") {
          EXPECT_EQ(As("ann", {"get", name}).out, value + "\n");
        } else {
          EXPECT_EQ(cells[2], CellOf(field, value));
          EXPECT_EQ(cells[3], CellOf(field, defaultValue));
        }
        EXPECT_EQ(field["differs"].asBool(), value != defaultValue);
        EXPECT_EQ(field["settable"].asBool(), field["type"].asString() != "table");
      }
    }
    EXPECT_EQ(row, rows.size()) << "list prints fields that --json leaves out";
    // Only the full listing has all the marked fields: the one of FileStorage alone has no Alarm
    // row.
    if (command.size() == 1) {
      EXPECT_EQ(marked, (std::set<std::string>{"Alarm.EnableAlarmSound (locked)",
                                               "FileStorage.strRecPath (workstation)",
                                               "FileStorage.strPath (workstation)"}));
    }
  }
  // UTF-8 as it stands, the text whole.
  const ToolResult own = As("ann", {"list", "FileStorage", "--json"});
  EXPECT_NE(own.out.find("\\ ü"), std::string::npos) << own.out;
  EXPECT_EQ(ObjectOf(own)["sections"][0]["fields"][1]["value"].asString(), OddFolder());
}

TEST_P(ToolJson, EverySettableFieldsValueGoesBackThroughSetUnchanged) {
  StoreAnn();
  const Json::Value before = JsonOf("ann", {"list"});
  std::size_t cases = 0;
  for (const Json::Value& section : before["sections"]) {
    for (const Json::Value& field : section["fields"]) {
      const std::string assignment = field["field"].asString() + "=" + field["value"].asString();
      SCOPED_TRACE(assignment);
      // Run for fields that cannot be set too: those must be refused with status 1, so the
      // settable flag is proved in both directions.
      const ToolResult set = As("ann", {"set", assignment});
      if (!field["settable"].asBool()) {
        EXPECT_EQ(set.status, 1) << Describe(set);
        continue;
      }
      ++cases;
      // The value it holds: nothing changes, nothing is told.
      EXPECT_EQ(set.status, 0) << Describe(set);
      EXPECT_EQ(set.out, "");
    }
  }
  // Keeps the test from passing on an empty or much shortened listing, where the loops would check
  // little or nothing.
  EXPECT_GT(cases, 80u);
  EXPECT_EQ(JsonOf("ann", {"list"}), before);
}

TEST_P(ToolJson, UsersWritesWhatUsersPrintsAndHowManyFieldsEachHasOfTheirOwn) {
  // A database without users.
  std::filesystem::create_directories(dataDir);
  // A command that names no user, so the store exists afterwards while the list of users is still
  // empty.
  Succeeds("", {"history", "--keep", "5"});
  EXPECT_EQ(JsonOf("", {"users"}), ParsedJson("{\"users\":[]}"));
  StoreAnn();
  Succeeds("bob", {"set", "Video.PreviewWndSplitNum=16"});
  // bob now has revisions but no value of his own in this field, so he shows that a user is listed
  // even when nothing he set differs from the default.
  Succeeds("bob", {"set", "Video.PreviewWndSplitNum=4"});  // the default again
  Succeeds("cy", {"set", "TvWall.StayTime=31", "General.CPUOccupy=55", "Alarm.EnableAlarmSound=0"});
  const ToolResult text = Admin({"users"});
  ASSERT_EQ(text.status, 0) << Describe(text);
  const std::vector<std::string> rows = Lines(text.out);
  const Json::Value users = JsonOf("", {"users"})["users"];
  ASSERT_EQ(users.size(), rows.size()) << text.out;
  for (Json::ArrayIndex i = 0; i < users.size(); ++i) {
    const Json::Value& user = users[i];
    const std::string name = user["user"].asString();
    SCOPED_TRACE(name);
    const std::vector<std::string> cells = Cells(rows[i]);
    ASSERT_EQ(cells.size(), 5u) << rows[i];
    EXPECT_EQ(cells[0], name);
    EXPECT_EQ(cells[1], user["server"].asString());
    EXPECT_EQ(cells[2], std::to_string(user["revision"].asInt64()));
    EXPECT_EQ(cells[3], user["storedAt"].asString());
    EXPECT_EQ(cells[4], user["workstation"].asString());
    std::size_t differing = 0;
    const Json::Value list = JsonOf(name, {"list"});
    for (const Json::Value& section : list["sections"]) {
      // The bool adds 0 or 1, so this counts the differing fields of the user's own listing, which
      // the number given by users must equal.
      for (const Json::Value& field : section["fields"]) differing += field["differs"].asBool();
    }
    EXPECT_EQ(user["differs"].asUInt64(), differing);
  }
  ASSERT_EQ(users.size(), 3u);
  // Of their own beyond bob's, who has none: ann three, cy three.
  EXPECT_EQ(users[0]["differs"].asUInt64(), users[1]["differs"].asUInt64() + 2);
  // Taken relative to bob's count, so a field that differs for every user without having been set
  // does not upset the numbers. Each of cy's three assignments adds one.
  EXPECT_EQ(users[2]["differs"].asUInt64(), users[1]["differs"].asUInt64() + 3);
}

TEST_P(ToolJson, HistoryAndDiffWriteTheRevisionsAndChangesTheirTextNames) {
  Succeeds("ann", {"set", "Video.PreviewWndSplitNum=9"});
  Succeeds("ann", {"set", "General.CPUOccupy=55", "FileStorage.strRecPath=" + OddFolder()});
  Succeeds("ann", {"set", "Video.PreviewWndSplitNum=16"});
  const ToolResult text = As("ann", {"history"});
  ASSERT_EQ(text.status, 0) << Describe(text);
  const std::vector<std::string> rows = Lines(text.out);
  const Json::Value history = JsonOf("ann", {"history"});
  EXPECT_EQ(history["user"].asString(), "ann");
  EXPECT_EQ(history["server"].asString(), server);
  const Json::Value& revisions = history["revisions"];
  ASSERT_EQ(revisions.size(), rows.size()) << text.out;
  // Three set commands give four revisions, as the first one also stores the settings as they were
  // before it.
  ASSERT_EQ(revisions.size(), 4u) << text.out;
  for (Json::ArrayIndex i = 0; i < revisions.size(); ++i) {
    const Json::Value& revision = revisions[i];
    SCOPED_TRACE(rows[i]);
    const std::vector<std::string> cells = Cells(rows[i]);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0], std::to_string(revision["revision"].asInt64()));
    // Newest first and without gaps: with four revisions, index 0 must be revision 4 and index 3
    // revision 1. Only that last one is marked as first, and its text says so in place of any
    // changes.
    EXPECT_EQ(revision["revision"].asInt64(), static_cast<Json::Int64>(revisions.size() - i));
    EXPECT_EQ(cells[1], revision["storedAt"].asString());
    EXPECT_EQ(cells[2], std::to_string(revision["size"].asUInt64()));
    EXPECT_EQ(revision["first"].asBool(), i + 1 == revisions.size());
    std::string changes;
    // Rebuilds the text form from the objects, for example "Video.PreviewWndSplitNum 9 -> 16",
    // with a comma and a blank between changes. The two blanks that part the cells never occur in
    // it.
    for (const Json::Value& change : revision["changes"]) {
      changes += (changes.empty() ? "" : ", ") + change["field"].asString() + " " +
                 change["old"].asString() + " -> " + change["new"].asString();
    }
    EXPECT_EQ(cells[3], i + 1 == revisions.size() ? "(first revision)" : changes);
    const Json::Value& author = revision["author"];
    EXPECT_EQ(author["workstation"].asString(), "ws-a");
    // rfind from position 0 gives 0 only when the cell starts with this text; what follows it is
    // left open. The role is checked separately, as it is filled on PostgreSQL alone.
    EXPECT_EQ(cells[4].rfind("by " + author["user"].asString() + " on ws-a (" +
                                 author["program"].asString() + ")",
                             0),
              0u);
    EXPECT_EQ(author["role"].asString().empty(), !IsPostgres());
  }
  EXPECT_EQ(revisions[0]["changes"],
            ParsedJson("[{\"field\":\"Video.PreviewWndSplitNum\",\"old\":\"9\",\"new\":\"16\"}]"));
  EXPECT_EQ(revisions[1]["changes"][0]["field"].asString(), "General.CPUOccupy");

  // diff resolves its revisions as without --json and names them.
  const std::vector<std::pair<std::vector<std::string>, std::pair<int, int>>> diffs = {
      {{"diff"}, {3, 4}}, {{"diff", "1"}, {1, 4}}, {{"diff", "3", "1"}, {3, 1}}};
  // With four revisions, no argument compares the last two, one argument compares that revision
  // with the newest, and two are taken in the order given. So "3 1" goes backwards, with old and
  // new exchanged.
  for (const auto& diff : diffs) {
    SCOPED_TRACE(diff.first.size());
    const ToolResult lines = As("ann", diff.first);
    ASSERT_EQ(lines.status, 0) << Describe(lines);
    const Json::Value object = JsonOf("ann", diff.first);
    EXPECT_EQ(object["from"].asInt(), diff.second.first);
    EXPECT_EQ(object["to"].asInt(), diff.second.second);
    std::string written;
    for (const Json::Value& change : object["changes"]) {
      written += change["field"].asString() + " " + change["old"].asString() + " -> " +
                 change["new"].asString() + "\n";
    }
    EXPECT_EQ(written, lines.out);
    // Two empty answers would also be equal, so each comparison must have found a change.
    EXPECT_FALSE(object["changes"].empty());
  }
  // A failure is the same failure: nothing on standard output.
  const ToolResult missing = As("ann", {"diff", "9"});
  const ToolResult missingJson = As("ann", {"diff", "9", "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missingJson.status, 1);
  EXPECT_EQ(missingJson.err, missing.err);
  EXPECT_EQ(missingJson.out, "");
}

TEST_P(ToolJson, PolicyAndCheckWriteTheLocksAndFindingsTheirTextNames) {
  StoreAnn();
  EXPECT_EQ(JsonOf("", {"policy"}), ParsedJson("{\"locks\":[]}"));
  // Given in another order than list's.
  Succeeds("", {"policy", "set", "TvWall.StayTime=31", "Video.PreviewWndSplitNum=4",
                "Alarm.EnableAlarmSound=0"});
  const ToolResult text = Admin({"policy"});
  ASSERT_EQ(text.status, 0) << Describe(text);
  std::string written;
  const Json::Value policy = JsonOf("", {"policy"});
  for (const Json::Value& lock : policy["locks"]) {
    written += lock["field"].asString() + " " + lock["value"].asString() + "\n";
  }
  EXPECT_EQ(written, text.out);
  EXPECT_EQ(Lines(text.out).size(), 3u);

  // Findings: the same exit status and messages, the lines as objects.
  const std::string document = "{\"VideoConfig\":{\"PreviewWndSplitNum\":\"nine\"},\"Bogus\":1}";
  // The stream is a temporary that ends with this statement, so the file is written and closed
  // before the tool reads it as standard input.
  std::ofstream(io + "/findings.json") << document;
  ToolLaunch launch;
  launch.input = io + "/findings.json";
  const ToolResult lines = As("ann", {"check", "-"}, launch);
  // JsonOf is no use here: it expects status 0, while a check with findings ends with 1.
  const ToolResult json = As("ann", {"check", "--json", "-"}, launch);
  ASSERT_EQ(lines.status, 1) << Describe(lines);
  EXPECT_EQ(json.status, 1) << Describe(json);
  EXPECT_EQ(json.err, lines.err);
  Json::Value object;
  ASSERT_TRUE(ParseJson(json.out, object)) << json.out;
  written.clear();
  for (const Json::Value& finding : object["findings"]) {
    written += finding["place"].asString() + ": " + finding["message"].asString() + "\n";
  }
  EXPECT_EQ(written, lines.out);
  // The document holds a word where a number belongs and a key that is not known, so there must be
  // at least one finding for each.
  EXPECT_GE(object["findings"].size(), 2u);
  // The stored document reads as written.
  EXPECT_EQ(JsonOf("ann", {"check"}), ParsedJson("{\"findings\":[]}"));
}

TEST_P(ToolJson, ExpectRefusesWholeAChangeMadeOnAValueThatChangedMeanwhile) {
  Succeeds("ann", {"set", "Video.PreviewWndSplitNum=9"});
  // Taken before the refused runs and compared after them: neither a revision nor a value may have
  // been added, even where one of several expectations was met.
  const std::size_t revisions = JsonOf("ann", {"history"})["revisions"].size();
  const std::string stored = JsonOf("ann", {"list"}).toStyledString();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::string kPrefix = "localconfig: ";
  // Status 1 stands for an expectation that fails or a value the field cannot take, 2 for an
  // argument of the wrong form. In the second case the first expectation holds and the other does
  // not, which must stop both assignments.
  const std::vector<Case> refused = {
      {{"--expect", "Video.PreviewWndSplitNum=4", "Video.PreviewWndSplitNum=16"},
       1,
       "Video.PreviewWndSplitNum was changed meanwhile: it is now 9; nothing was changed\n"},
      {{"--expect=Video.PreviewWndSplitNum=9", "--expect", "Alarm.EnableAlarmSound=false",
        "Video.PreviewWndSplitNum=16", "General.CPUOccupy=70"},
       1,
       "Alarm.EnableAlarmSound was changed meanwhile: it is now true; nothing was changed\n"},
      {{"--expect", "Video.PreviewWndSplitNum", "Video.PreviewWndSplitNum=16"},
       2,
       "expected SECTION.FIELD=VALUE, not 'Video.PreviewWndSplitNum'\n"},
      {{"--expect", "Video.PreviewWndSplitNum=nine", "Video.PreviewWndSplitNum=16"},
       1,
       "Video.PreviewWndSplitNum takes an int value (a whole number from -2147483648 to "
       "2147483647), not 'nine'\n"},
  };
  for (const Case& test : refused) {
    std::vector<std::string> command = {"set"};
    command.insert(command.end(), test.arguments.begin(), test.arguments.end());
    SCOPED_TRACE(command[2]);
    const ToolResult result = As("ann", command);
    EXPECT_EQ(result.status, test.status) << Describe(result);
    EXPECT_EQ(result.out, "");
    // Only the start is compared, so more text may follow the message. The cases with a lock
    // further down compare the whole of it.
    EXPECT_EQ(result.err.substr(0, kPrefix.size() + test.err.size()), kPrefix + test.err);
  }
  EXPECT_EQ(JsonOf("ann", {"history"})["revisions"].size(), revisions);
  EXPECT_EQ(JsonOf("ann", {"list"}).toStyledString(), stored);

  // Matched, the values as get prints them or as set takes them.
  const ToolResult matched =
      As("ann", {"set", "--expect", "Video.PreviewWndSplitNum=9", "--expect",
                 "Alarm.EnableAlarmSound=1", "Video.PreviewWndSplitNum=16"});
  EXPECT_EQ(matched.status, 0) << Describe(matched);
  EXPECT_EQ(matched.out, "Video kind 10\n");
  EXPECT_EQ(Get("ann", "Video.PreviewWndSplitNum"), "16\n");

  // A locked field holds the policy's value; the expectation is checked first.
  Succeeds("", {"policy", "set", "General.CPUOccupy=70"});
  const ToolResult onLocked =
      As("ann", {"set", "--expect", "General.CPUOccupy=70", "Video.PreviewWndSplitNum=25"});
  EXPECT_EQ(onLocked.status, 0) << Describe(onLocked);
  // The second case breaks both rules at once, an outdated expectation and a locked field, and the
  // message about the expectation must win. In the third the expectation holds, so the lock is
  // what refuses.
  const std::vector<Case> locked = {
      {{"--expect", "General.CPUOccupy=50", "Video.PreviewWndSplitNum=4"},
       1,
       "General.CPUOccupy was changed meanwhile: it is now 70; nothing was changed\n"},
      {{"--expect", "Video.PreviewWndSplitNum=16", "General.CPUOccupy=80"},
       1,
       "Video.PreviewWndSplitNum was changed meanwhile: it is now 25; nothing was changed\n"},
      {{"--expect", "Video.PreviewWndSplitNum=25", "General.CPUOccupy=80"},
       1,
       "General.CPUOccupy is locked by the site policy to 70; nothing was changed\n"},
  };
  for (const Case& test : locked) {
    std::vector<std::string> command = {"set"};
    command.insert(command.end(), test.arguments.begin(), test.arguments.end());
    SCOPED_TRACE(command[2]);
    const ToolResult result = As("ann", command);
    EXPECT_EQ(result.status, test.status) << Describe(result);
    EXPECT_EQ(result.err, kPrefix + test.err);
  }
  EXPECT_EQ(Get("ann", "Video.PreviewWndSplitNum"), "25\n");
}

TEST_P(ToolJson, ExpectHoldsForEachUserOfAllUsers) {
  Succeeds("ann", {"set", "Video.PreviewWndSplitNum=9"});
  Succeeds("bob", {"set", "General.CPUOccupy=55"});
  // bob never set this field and so holds the default 4, which meets the expectation; ann holds 9.
  // She keeps it, bob gets 16, and the one refusal is enough for status 1.
  const ToolResult result = Admin({"set", "--all-users", "--expect", "Video.PreviewWndSplitNum=4",
                                   "Video.PreviewWndSplitNum=16"});
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_NE(result.err.find("Video.PreviewWndSplitNum was changed meanwhile: it is now 9; nothing "
                            "was changed"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(Get("ann", "Video.PreviewWndSplitNum"), "9\n");
  EXPECT_EQ(Get("bob", "Video.PreviewWndSplitNum"), "16\n");
}

TEST_P(ToolJson, MonitorWritesTheSettingsOnceLoadedThenALineForEachChange) {
  // This run stores ann's settings first, so that the monitor's own first load has no change to
  // count.
  Succeeds("ann", {"get", "Video.PreviewWndSplitNum"});
  ToolProcess monitor(On("ann", {"monitor", "--json", "--count", "1"}), io);
  ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of"))
      << ReadFile(monitor.ErrPath());
  // The change may be made only once the first line is out. Made earlier, it could already be part
  // of the settings in that line, and the monitor would wait for another.
  ASSERT_TRUE(AppearsIn(monitor.OutPath(), "\n")) << ReadFile(monitor.OutPath());
  const ToolResult set = RunTool(
      On("ann", {"set", "Video.PreviewWndSplitNum=9", "General.CPUOccupy=55"}, true), io);
  ASSERT_EQ(set.status, 0) << Describe(set);
  // The count of 1 covers changes and not the opening line, so the monitor ends by itself after
  // writing two lines.
  const ToolResult seen = monitor.Finish();
  EXPECT_EQ(seen.status, 0) << Describe(seen);
  const std::vector<std::string> lines = Lines(seen.out);
  ASSERT_EQ(lines.size(), 2u) << seen.out;
  Json::Value ready;
  Json::Value change;
  ASSERT_TRUE(ParseJson(lines[0], ready)) << lines[0];
  ASSERT_TRUE(ParseJson(lines[1], change)) << lines[1];
  EXPECT_EQ(ready["ready"], Json::Value(true));
  // The kinds are expected as the very lines the other process's set printed, in the same order.
  // The changed fields below do not follow the order in which they were given to set.
  Json::Value kinds(Json::arrayValue);
  for (const std::string& line : Lines(set.out)) kinds.append(line);
  EXPECT_EQ(change["kinds"], kinds);
  EXPECT_EQ(change["changed"],
            ParsedJson("[\"General.CPUOccupy\",\"Video.PreviewWndSplitNum\"]"));
  // The settings as list --json writes them at the monitor's workstation.
  Json::Value after = JsonOf("ann", {"list"});
  // Must come before the loops below, which alter this listing in place.
  EXPECT_EQ(change["settings"], after);
  for (const char* field : {"General.CPUOccupy", "Video.PreviewWndSplitNum"}) {
    // Levels both sides: the two changed fields go to their defaults and every differs flag to
    // false. What the last comparison then proves is that all the rest was the same before and
    // after the change.
    for (Json::Value* settings : {&ready["settings"], &after}) {
      for (Json::Value& section : (*settings)["sections"]) {
        for (Json::Value& entry : section["fields"]) {
          if (entry["field"].asString() == field) entry["value"] = entry["default"];
          entry["differs"] = false;
        }
      }
    }
  }
  EXPECT_EQ(ready["settings"], after) << "the first line holds other changes";
}

INSTANTIATE_FOR_BOTH_STORES(ToolJson);

// --json with a command that writes no listing is a usage error, and the run
// opens nothing.
class ToolJsonUsage : public ToolFixture {};

TEST_F(ToolJsonUsage, GoesWithTheListingCommandsOnly) {
  const std::string kRefusal =
      "localconfig: --json goes with list, users, history, diff, policy and check\n";
  // Holds forms of the listing commands as well: policy and history take --json alone, but not
  // when they set locks, show the policy's history or trim revisions.
  const std::vector<std::vector<std::string>> commands = {
      {"get", "Video.PreviewWndSplitNum"}, {"set", "Video.PreviewWndSplitNum=9"},
      {"show"},
      {"export"},
      {"dump"},
      {"reset"},
      {"load", "x.json"},
      {"restore", "1"},
      {"import-default", "x.json", "--version", "2"},
      {"scope"},
      {"status"},
      {"sync"},
      {"alarm-types"},
      {"policy", "set", "Video.PreviewWndSplitNum=4"},
      {"policy", "history"},
      {"history", "--keep", "3"},
      {"admin", "secure"}};
  // A copy of each command, as --json is inserted into it. It goes right after the first word,
  // giving for example "policy --json set ...".
  for (std::vector<std::string> command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
    command.insert(command.begin() + 1, "--json");
    const ToolResult result = Tool(command);
    EXPECT_EQ(result.status, 2) << Describe(result);
    EXPECT_EQ(result.err.substr(0, kRefusal.size()), kRefusal);
    EXPECT_EQ(result.out, "");
  }
  const ToolResult allUsers = Tool({"list", "--all-users", "--json"});
  EXPECT_EQ(allUsers.status, 2) << Describe(allUsers);
  EXPECT_EQ(allUsers.err.rfind("localconfig: --json answers for one user; it takes no --all-users\n",
                               0),
            0u)
      << allUsers.err;
  // A store opened by any of the refused runs would have left its folder behind. The check comes
  // before the help runs, so it speaks for the refusals alone.
  EXPECT_FALSE(std::filesystem::exists(dataDir));

  EXPECT_NE(Tool({"--help"}).out.find("--json"), std::string::npos);
  EXPECT_NE(Tool({"set", "--help"}).out.find("--expect SECTION.FIELD=VALUE"), std::string::npos);
}

// A name that is not UTF-8 (another program stored it) stays JSON: each byte
// that begins no sequence is U+FFFD there.
TEST_F(ToolJsonUsage, ANameThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  // Must be set before the first run, which stores the settings under this name. It has a lone
  // \xe9, two bytes that never occur in UTF-8, and at the end a three-byte sequence cut after its
  // second byte. That makes 1 + 2 + 2 replacement characters, the cut sequence counting once for
  // each byte.
  user = "caf\xe9 \xff\xfe au lait \xe2\x82";
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  for (const char* command : {"users", "list", "history"}) {
    SCOPED_TRACE(command);
    const ToolResult result = Tool({command, "--json"});
    ASSERT_EQ(result.status, 0) << Describe(result);
    Json::Value object;
    ASSERT_TRUE(ParseJson(result.out, object)) << result.out;
    // The answer of users holds a list, whose only entry is this user; list and history name the
    // user at the top of the object.
    const Json::Value& named = std::string(command) == "users" ? object["users"][0] : object;
    EXPECT_EQ(named["user"].asString(),
              "caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd au lait \xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(named["server"].asString(), server);
  }
}

}  // namespace
