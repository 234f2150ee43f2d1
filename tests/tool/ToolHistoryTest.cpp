// The history of a user's settings through the tool: every stored document a
// revision, listed, compared, written out and brought back.
#include <LocalConfigHistory.h>

#include <regex>

#include "tool/ToolFixture.h"

namespace {

using ToolHistory = ToolFixture;

// The text is split at newlines, which getline drops. A final newline adds no empty line at the
// end, so the size of the result is the number of lines the tool printed; an empty text gives
// none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The columns of one line as text. All five stay empty when the line does not have the expected
// form.
struct HistoryLine {
  std::string number;
  std::string storedAt;
  std::string size;
  std::string changes;
  std::string author;
};

// A line of `history`: three words, the changes, then two spaces and who
// stored it to the end of the line.
HistoryLine ParseHistoryLine(const std::string& line) {
  // The fourth group is greedy, so the changes may hold single spaces and commas and end at the
  // last place where two spaces stand before "by ". Any further padding there would become part of
  // the changes. The expression is static, so it is compiled once for all lines.
  static const std::regex form("(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(.*)  (by .*)");
  std::smatch match;
  HistoryLine parsed;
  // An odd line comes back as empty fields rather than as an error, so the caller's comparison
  // fails and shows which field was missing.
  if (!std::regex_match(line, match, form)) return parsed;
  return {match[1], match[2], match[3], match[4], match[5]};
}

// The author of what this tool stores, as `history` names it.
std::string ToolAuthor(const std::string& workstation) {
  // The user is asked for in the test's own process, which matches because the tool runs as a
  // child under the same account. LC_PROJECT_VERSION has to be a string literal, since it is
  // joined to its neighbours at compile time, and the tool must be built with the same one.
  return "by " + LocalDBLogical::RevisionAuthor::ProcessUser() + " on " + workstation +
         " (localconfig " LC_PROJECT_VERSION ")";
}

// The tests of this class start from revision 1 with the defaults (4 panes, CPUOccupy 50,
// EnableLock true), revision 2 with 9 panes, and revision 3 with CPUOccupy 70 and EnableLock
// false. The numbers and values they expect all come from SetUp, so a run added there shifts them.
class ToolHistoryOfChanges : public ToolFixture {
 protected:
  // Three revisions: the defaults, one change, then two more at once.
  void SetUp() override {
    // Reading a field is enough to store the defaults: the first run on an empty data directory
    // makes revision 1.
    ASSERT_EQ(Tool({"get", "Video.PreviewWndSplitNum"}).status, 0);
    // Taken before the first set, while the current document still is revision 1; later it would
    // hold the changed values.
    defaults = Tool({"dump"}).out;
    ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
    // Two fields set in one run are stored together and make one revision, not two.
    ASSERT_EQ(Tool({"set", "General.CPUOccupy=70", "General.EnableLock=false"}).status, 0);
  }

  // The lines keep the tool's order, newest first, so index 0 is the current revision. The status
  // is checked with EXPECT because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  std::vector<HistoryLine> History() {
    const ToolResult result = Tool({"history"});
    EXPECT_EQ(result.status, 0) << Describe(result);
    std::vector<HistoryLine> lines;
    for (const std::string& line : Lines(result.out)) lines.push_back(ParseHistoryLine(line));
    return lines;
  }

  // What dump printed for revision 1, kept to compare with later byte for byte.
  std::string defaults;
};

// Each line tells what its revision changed against the one before it: revision 3 gives 50 -> 70
// because revision 2 still held 50. Revision 1 has nothing before it and says so in words.
TEST_F(ToolHistoryOfChanges, HistoryGivesEachRevisionWithWhatItChanged) {
  const std::vector<HistoryLine> lines = History();
  ASSERT_EQ(lines.size(), 3u) << "one line per revision";
  EXPECT_EQ(lines[0].number, "3");
  EXPECT_EQ(lines[0].changes, "General.CPUOccupy 50 -> 70, General.EnableLock true -> false");
  EXPECT_EQ(lines[1].number, "2");
  EXPECT_EQ(lines[1].changes, "Video.PreviewWndSplitNum 4 -> 9");
  EXPECT_EQ(lines[2].number, "1");
  EXPECT_EQ(lines[2].changes, "(first revision)");
  // Only the shape is checked, a time to the second with the Z of UTC, as the moment itself
  // differs with each run.
  const std::regex iso("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  for (const HistoryLine& line : lines) {
    EXPECT_TRUE(std::regex_match(line.storedAt, iso)) << line.storedAt;
    EXPECT_EQ(line.author, ToolAuthor(workstation)) << line.number;
  }
  // The size is the number of bytes in the database, not of the text that dump prints, which is
  // adapted to the workstation. Row 0 is the right one because this user alone has stored
  // anything.
  EXPECT_EQ(lines[0].size, std::to_string(StoredRows(Database()).at(0).document.size()));
  EXPECT_EQ(lines[2].size, std::to_string(Revisions().back().document.size()))
      << "the size of the text stored, workstations' values and all";
}

TEST_F(ToolHistoryOfChanges, DumpWritesARevisionByteForByte) {
  EXPECT_EQ(Tool({"dump", "--revision", "1"}).out, defaults);
  EXPECT_EQ(Tool({"dump", "--revision=3"}).out, StoredText()) << "as this workstation reads it";
  const std::string file = scratch.File("two.json");
  ASSERT_EQ(Tool({"dump", file, "--revision", "2"}).status, 0);
  Json::Value two;
  ASSERT_TRUE(ParseJson(ReadFile(file), two));
  // The options Video.PreviewWndSplitNum and General.CPUOccupy both live under RealMonitorInfo in
  // the document. Revision 2 has the 9 panes already but still the default 50, which changed only
  // in revision 3.
  EXPECT_EQ(two["RealMonitorInfo"]["PreviewWndSplitNum"].asInt(), 9);
  EXPECT_EQ(two["RealMonitorInfo"]["CPUOccupy"].asInt(), 50);
}

// Without a number diff compares the revision before the current one with the current one; with
// one number, that revision with the current one; with two, the first with the second. The order
// gives the direction, so 2 and 1 turn 4 -> 9 into 9 -> 4. Equal revisions print nothing and still
// succeed.
TEST_F(ToolHistoryOfChanges, DiffGivesTheFieldsThatDiffer) {
  const struct {
    std::vector<std::string> arguments;
    const char* out;
  } cases[] = {
      {{}, "General.CPUOccupy 50 -> 70\nGeneral.EnableLock true -> false\n"},
      {{"2"}, "General.CPUOccupy 50 -> 70\nGeneral.EnableLock true -> false\n"},
      {{"1"},
       "General.CPUOccupy 50 -> 70\nGeneral.EnableLock true -> false\n"
       "Video.PreviewWndSplitNum 4 -> 9\n"},
      {{"2", "1"}, "Video.PreviewWndSplitNum 9 -> 4\n"},
      {{"3", "3"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> run = {"diff"};
    run.insert(run.end(), c.arguments.begin(), c.arguments.end());
    const ToolResult result = Tool(run);
    EXPECT_EQ(result.status, 0) << Describe(result);
    // The size printed on failure tells the cases apart by their number of arguments: 1 means a
    // bare diff, 3 means two revisions.
    EXPECT_EQ(result.out, c.out) << run.size();
  }
}

// Restoring never rewinds the numbering: the old text is stored again on top, and revision 3 stays
// there to be restored in turn.
TEST_F(ToolHistoryOfChanges, RestoreIsANewRevisionThatCanBeUndone) {
  ToolResult result = Tool({"restore", "1"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.err, "") << "a stored document gives no finding";
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "4\n");
  EXPECT_EQ(Get("General.CPUOccupy"), "50\n");
  // As with load, the revision's text is stored, then the plugin's form of
  // it (the defaults of a first login lack the alarm categories).
  const std::vector<HistoryLine> lines = History();
  ASSERT_GE(lines.size(), 4u);
  // The number that restore reported must still be the newest one here, although two get runs came
  // in between: reading settings that are already in the plugin's form adds no revision.
  EXPECT_EQ(result.out, "restored revision 1 as the settings of user '" + user + "' at '" + server +
                            "' (now revision " + lines[0].number + ")\n");
  // From revision 3 to the current one, the diff is the reverse of what revisions 2 and 3 did
  // together.
  result = Tool({"diff", "3"});
  EXPECT_EQ(result.out,
            "General.CPUOccupy 70 -> 50\nGeneral.EnableLock false -> true\n"
            "Video.PreviewWndSplitNum 9 -> 4\n");

  result = Tool({"restore", "3"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "9\n");
  EXPECT_EQ(Get("General.EnableLock"), "false\n");
  EXPECT_EQ(StoredText(), Tool({"dump", "--revision", "3"}).out)
      << "the plugin stores a document it stored before as it was";
  // Exactly one is added this time, because the text of revision 3 was written by the plugin and
  // needs no second store in another form.
  EXPECT_EQ(Revisions().size(), lines.size() + 1) << "one revision more: the plugin's own form";
}

// Status 1 stands for a well-formed request for a revision that is not there, status 2 for a
// command line that is wrong in itself. Revisions count from 1, so 0 is refused as no revision
// number rather than looked up, and 1.5 is not cut down to 1.
TEST_F(ToolHistoryOfChanges, RevisionsThatDoNotExistOrNumbersThatAreNoneAreRefused) {
  const struct {
    std::vector<std::string> run;
    int status;
    const char* message;
  } cases[] = {
      {{"dump", "--revision", "9"}, 1, "have no revision 9"},
      {{"diff", "9"}, 1, "have no revision 9"},
      {{"diff", "1", "9"}, 1, "have no revision 9"},
      {{"restore", "9"}, 1, "have no revision 9"},
      {{"dump", "--revision", "0"}, 2, "--revision takes a revision number"},
      {{"dump", "--revision", "two"}, 2, "--revision takes a revision number"},
      {{"diff", "x"}, 2, "diff takes a revision number"},
      {{"diff", "1", "0"}, 2, "diff takes a revision number"},
      {{"restore", "1.5"}, 2, "restore takes a revision number"},
      {{"restore"}, 2, "too few arguments"},
      {{"diff", "1", "2", "3"}, 2, "too many arguments"},
      {{"history", "--keep", "-1"}, 2, "--keep takes a whole number"},
      {{"history", "--keep", "many"}, 2, "--keep takes a whole number"},
      {{"get", "Video.PreviewWndSplitNum", "--revision", "1"}, 2, "belongs to dump only"},
      {{"dump", "--keep", "1"}, 2, "belongs to history only"},
  };
  // The raw row is kept, not the workstation's reading of it, so that a change to any stored byte
  // shows.
  const std::string before = StoredRows(Database()).at(0).document;
  for (const auto& c : cases) {
    const ToolResult result = Tool(c.run);
    EXPECT_EQ(result.status, c.status) << c.run[0] << " " << Describe(result);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << Describe(result);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(StoredRows(Database()).at(0).document, before);
  EXPECT_EQ(Revisions().size(), 3u);
}

// The history becomes 1 the defaults, 2 the 9 panes, 3 the broken text and 4 the defaults again.
// The broken text can still be dumped as it was, but neither restored nor compared.
TEST_F(ToolHistory, AnUnreadableDocumentIsKeptMarkedAndNeverRestored) {
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  // Another program (or a broken disk) leaves a text the plugin cannot read.
  const std::string garbage = "{ \"RealMonitorInfo\": { \"PreviewWndSplitNum\": 16 ";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Database().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // No WHERE clause is needed, as the database holds the row of one user only. The statement
    // touches local_config and writes nothing to the revision table itself.
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "UPDATE local_config SET document = ?1", -1, &statement, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(statement, 1, garbage.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    // The statement goes before the connection: sqlite3_close refuses to close while one is left,
    // and the handle would stay open during the tool's next runs.
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }
  // The next login replaces it by the defaults; it stays as a revision.
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "4\n");
  const ToolResult history = Tool({"history"});
  ASSERT_EQ(history.status, 0) << Describe(history);
  const std::vector<std::string> lines = Lines(history.out);
  ASSERT_EQ(lines.size(), 4u) << history.out;
  const HistoryLine unreadable = ParseHistoryLine(lines[1]);
  EXPECT_EQ(unreadable.number, "3");
  EXPECT_EQ(unreadable.storedAt, "unknown") << "written past the peer";
  EXPECT_EQ(unreadable.changes, "unreadable");
  EXPECT_EQ(unreadable.author, "by unknown") << "written past the peer";
  EXPECT_EQ(ParseHistoryLine(lines[0]).author, ToolAuthor(workstation));
  // Revision 4 follows a text that could not be parsed, so there are no fields to compare it with.
  EXPECT_EQ(ParseHistoryLine(lines[0]).changes, "(after an unreadable revision)");
  EXPECT_EQ(Tool({"dump", "--revision", "3"}).out, garbage);

  // Revision 3 is tried as the one to restore, as the older side of a diff and as the newer side.
  // The first element spells out its type so that the list's type can be deduced; the others
  // convert to it.
  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"restore", "3"}, {"diff", "3"}, {"diff", "2", "3"}}) {
    const ToolResult refused = Tool(run);
    EXPECT_EQ(refused.status, 1) << run[0] << " " << Describe(refused);
    EXPECT_NE(refused.err.find("revision 3 is unreadable"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("'localconfig dump --revision 3'"), std::string::npos)
        << refused.err;
  }
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "4\n") << "the refused restore changed nothing";
  EXPECT_EQ(Revisions().size(), 4u);
}

// The runs make revisions 1 to 4, the limit of 2 is set, and the next set makes revision 5. The
// limit counts earlier revisions besides the current one, so 5, 4 and 3 remain and 1 and 2 are
// gone.
TEST_F(ToolHistory, TheNumberKeptIsASettingOfTheDatabase) {
  ASSERT_EQ(Tool({"get", "Video.PreviewWndSplitNum"}).status, 0);
  for (int panes : {9, 16, 25}) {
    ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=" + std::to_string(panes)}).status, 0);
  }
  ToolResult result = Tool({"history", "--keep", "2"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_NE(result.out.find("keeps 2 revisions"), std::string::npos) << result.out;
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=36"}).status, 0);
  result = Tool({"history"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 3u) << result.out;
  EXPECT_EQ(ParseHistoryLine(lines[0]).number, "5");
  EXPECT_EQ(ParseHistoryLine(lines[2]).number, "3");
  // Revision 3 changed 9 to 16, but revision 2, which held the 9, is gone, so its changes can no
  // longer be told.
  EXPECT_EQ(ParseHistoryLine(lines[2]).changes, "(earlier revisions not kept)");
  // Another user of the same database keeps the same number.
  const ToolResult other = RunTool(
      {"--data-dir", dataDir, "--user", "other", "--server", server, "set", "TvWall.StayTime=30"},
      io);
  ASSERT_EQ(other.status, 0) << Describe(other);
  for (int stay : {31, 32, 33}) {
    RunTool({"--data-dir", dataDir, "--user", "other", "--server", server, "set",
             "TvWall.StayTime=" + std::to_string(stay)},
            io);
  }
  // Four different values were stored in turn, 30 to 33, and again the current revision and two
  // earlier ones are left, though --keep was never given for this user.
  EXPECT_EQ(StoredRevisions(Database(), "other", server).size(), 3u);
}

// Loading comes first here, so no defaults precede it: revision 1 is the XML as it was in the
// file, 2 its JSON form and 3 the change to 9 panes. Restoring 1 must bring back the 16 and still
// leave JSON in the database.
TEST_F(ToolHistory, ALegacyRevisionIsRestoredAsJson) {
  const std::string legacy = scratch.Write(
      "legacy.xml",
      "<RealMonitorInfo><PreviewWndSplitNum>16</PreviewWndSplitNum></RealMonitorInfo>");
  ASSERT_EQ(Tool({"load", legacy}).status, 0);
  ASSERT_EQ(Tool({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  // The load stored the file as it was, then the plugin's JSON form of it.
  const std::vector<StoredRevision> revisions = Revisions();
  // The size is asserted before the indexing below; index 2 is the oldest revision, as the list
  // runs newest first.
  ASSERT_EQ(revisions.size(), 3u);
  ASSERT_EQ(revisions[2].document, ReadFile(legacy));
  const ToolResult result = Tool({"restore", "1"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "16\n");
  Json::Value stored;
  EXPECT_TRUE(ParseJson(StoredRows(Database()).at(0).document, stored)) << "stored back as JSON";
}

// None of these commands may store the defaults as get does, or the commands after it in the list
// would find a revision and succeed.
TEST_F(ToolHistory, NothingStoredIsSaidSo) {
  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"history"}, {"diff"}, {"check"}, {"dump", "--revision", "1"}}) {
    const ToolResult result = Tool(run);
    EXPECT_EQ(result.status, 1) << run[0] << " " << Describe(result);
    EXPECT_FALSE(result.err.empty()) << run[0];
  }
  // Now there is exactly one revision, the defaults, and a bare diff needs two.
  ASSERT_EQ(Tool({"get", "Video.PreviewWndSplitNum"}).status, 0);
  const ToolResult result = Tool({"diff"});
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_NE(result.err.find("no revision before the current one"), std::string::npos) << result.err;
}

}  // namespace
