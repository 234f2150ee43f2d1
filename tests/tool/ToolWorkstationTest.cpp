// Fields that name things of one machine, kept per workstation: two
// workstations of one user on one database (a SQLite file, and a database of
// the private PostgreSQL server), each with its own data directory, so each
// with its own fallback folders.
#include <filesystem>
#include <regex>
#include <sstream>

#include <LocalConfigHistory.h>

#include "tool/PostgresToolFixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ToolWorkstations : public EitherStoreFixture {
 protected:
  std::string Store() const { return IsPostgres() ? Uri() : scratch.File("shared.db"); }

  // A run at workstation `name` ("ws-a" or "ws-b"), from its own data
  // directory.
  ToolResult At(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--db", Store(),    "--data-dir", DataDirOf(name), "--user",
                                    user,   "--server", server,       "--workstation", name};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunTool(all, io);
  }

  std::string DataDirOf(const std::string& name) const { return scratch.File(name); }

  std::string GetAt(const std::string& name, const std::string& field) {
    const ToolResult result = At(name, {"get", field});
    EXPECT_EQ(result.status, 0) << name << " get " << field << "\n" << Describe(result);
    return result.out;
  }

  void Succeeds(const std::string& name, const std::vector<std::string>& arguments) {
    const ToolResult result = At(name, arguments);
    ASSERT_EQ(result.status, 0) << name << " " << arguments.at(0) << "\n" << Describe(result);
  }
};

// A sets a folder that B lacks. B changes another field, and the plugin
// stores B's fallback folder in place of the missing one: for B only.
TEST_P(ToolWorkstations, AFolderOfOneWorkstationSurvivesAnothersRun) {
  const std::string aOnly = scratch.File("a-only");
  fs::create_directories(aOnly);
  Succeeds("ws-a", {"set", "FileStorage.strRecPath=" + aOnly});
  fs::remove(aOnly);  // B has no such folder
  Succeeds("ws-b", {"set", "TvWall.StayTime=44"});
  fs::create_directories(aOnly);

  EXPECT_EQ(GetAt("ws-a", "FileStorage.strRecPath"), aOnly + "\n");
  EXPECT_EQ(GetAt("ws-b", "FileStorage.strRecPath"), DataDirOf("ws-b") + "/Record\n");
  EXPECT_EQ(GetAt("ws-a", "TvWall.StayTime"), "44\n") << "a roaming field follows the operator";

  const ToolResult history = At("ws-a", {"history"});
  ASSERT_EQ(history.status, 0) << Describe(history);
  const std::vector<std::string> lines = LinesOf(history.out);
  ASSERT_GE(lines.size(), 3u) << history.out;
  EXPECT_TRUE(Contains(lines[0], "TvWall.StayTime 10 -> 44")) << lines[0];
  EXPECT_TRUE(Contains(
      lines[0], "FileStorage.strRecPath [ws-b] (none) -> \"" + DataDirOf("ws-b") + "/Record\""))
      << lines[0];
  EXPECT_FALSE(Contains(lines[0], "[ws-a]")) << "B's run changed nothing of A's: " << lines[0];
  EXPECT_TRUE(Contains(lines[1], "FileStorage.strRecPath [ws-a] \"" + DataDirOf("ws-a") +
                                     "/Record\" -> \"" + aOnly + "\""))
      << lines[1];

  const ToolResult diff = At("ws-b", {"diff"});
  ASSERT_EQ(diff.status, 0) << Describe(diff);
  EXPECT_TRUE(Contains(diff.out, "FileStorage.strRecPath [ws-b] (none) -> ")) << diff.out;

  // Each workstation's check of the stored document finds nothing: it
  // reads its own folders, and never sees the other's.
  for (const char* name : {"ws-a", "ws-b"}) {
    const ToolResult check = At(name, {"check"});
    EXPECT_EQ(check.status, 0) << name << "\n" << Describe(check);
    const ToolResult shown = At(name, {"show"});
    EXPECT_FALSE(Contains(shown.out, "WorkstationValues")) << shown.out;
  }
}

TEST_P(ToolWorkstations, ScopeListsTheWorkstationsFieldsAndMovesThem) {
  Succeeds("ws-a", {"get", "TvWall.StayTime"});
  ToolResult result = At("ws-a", {"scope"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, "FileStorage.strRecPath\nFileStorage.strPath\n");

  // Made the workstation's, a field starts from its roaming value everywhere.
  Succeeds("ws-a", {"set", "TvWall.StayTime=20"});
  Succeeds("ws-a", {"scope", "TvWall.StayTime=workstation"});
  Succeeds("ws-a", {"set", "TvWall.StayTime=30"});
  EXPECT_EQ(GetAt("ws-b", "TvWall.StayTime"), "20\n");
  EXPECT_EQ(GetAt("ws-a", "TvWall.StayTime"), "30\n");
  result = At("ws-b", {"scope"});
  EXPECT_EQ(result.out, "FileStorage.strRecPath\nFileStorage.strPath\nTvWall.StayTime\n");
  result = At("ws-b", {"list", "TvWall"});
  EXPECT_TRUE(
      std::regex_search(result.out, std::regex("TvWall.StayTime +int \\(workstation\\) +20")))
      << result.out;
  EXPECT_TRUE(std::regex_search(result.out, std::regex("TvWall.BindWndMode +int +1 ")))
      << "a roaming field's columns are as they were\n"
      << result.out;

  // Made roaming, a field takes the value of the workstation that moves it.
  const std::string aFolder = scratch.File("a-folder");
  fs::create_directories(aFolder);
  Succeeds("ws-a", {"set", "FileStorage.strRecPath=" + aFolder});
  result = At("ws-a", {"scope", "FileStorage.strRecPath=roaming", "TvWall.StayTime=roaming"});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_TRUE(Contains(result.out,
                       "FileStorage.strRecPath roams now, with the value of "
                       "workstation 'ws-a'"))
      << result.out;
  EXPECT_EQ(GetAt("ws-b", "FileStorage.strRecPath"), aFolder + "\n");
  EXPECT_EQ(GetAt("ws-b", "TvWall.StayTime"), "30\n");
  EXPECT_EQ(At("ws-b", {"scope"}).out, "FileStorage.strPath\n");
  result = At("ws-b", {"scope", "FileStorage.strPath=workstation"});
  EXPECT_EQ(result.status, 0) << Describe(result);
  EXPECT_TRUE(Contains(result.out, "already")) << result.out;

  const struct {
    const char* argument;
    int status;
    const char* says;
  } refused[] = {
      {"FileStorage.strPath=sometimes", 1, "either per 'workstation' or 'roaming'"},
      {"FileStorage.strNoSuch=roaming", 1, "no such field"},
      {"Alarm.MapFlashInfo=workstation", 1, "cannot be kept per workstation"},
      {"FileStorage.strPath", 2, "expected SECTION.FIELD=workstation"},
  };
  for (const auto& c : refused) {
    result = At("ws-b", {"scope", c.argument});
    EXPECT_EQ(result.status, c.status) << c.argument << "\n" << Describe(result);
    EXPECT_TRUE(Contains(result.err, c.says)) << c.argument << "\n" << result.err;
  }
  EXPECT_EQ(At("ws-a", {"scope"}).out, "FileStorage.strPath\n") << "a refusal changes nothing";
}

// A backup made at a workstation and loaded there again gives back its own
// folders, and leaves the other workstation's alone.
TEST_P(ToolWorkstations, ADumpLoadedAgainAtItsWorkstationGivesBackItsFolders) {
  const std::string aFolder = scratch.File("a-folder");
  const std::string bFolder = scratch.File("b-folder");
  fs::create_directories(aFolder);
  fs::create_directories(bFolder);
  Succeeds("ws-a", {"set", "FileStorage.strRecPath=" + aFolder, "Video.PreviewWndSplitNum=9"});
  Succeeds("ws-b", {"set", "FileStorage.strRecPath=" + bFolder});
  const std::string backup = scratch.File("backup.json");
  const std::string exported = scratch.File("export.json");
  Succeeds("ws-a", {"dump", backup});
  Succeeds("ws-a", {"export", exported});
  Json::Value dumped;
  ASSERT_TRUE(ParseJson(ReadFile(backup), dumped));
  EXPECT_EQ(dumped["RecordConfig"]["RecPath"].asString(), aFolder);
  EXPECT_FALSE(dumped.isMember("WorkstationValues")) << "the document as the plugin reads it";
  Json::Value exportedJson;
  ASSERT_TRUE(ParseJson(ReadFile(exported), exportedJson));
  EXPECT_TRUE(Contains(ReadFile(exported), aFolder)) << ReadFile(exported);

  Succeeds("ws-a", {"set", "FileStorage.strRecPath=" + DataDirOf("ws-a") + "/Record",
                    "Video.PreviewWndSplitNum=16"});
  Succeeds("ws-a", {"load", backup});
  EXPECT_EQ(GetAt("ws-a", "FileStorage.strRecPath"), aFolder + "\n");
  EXPECT_EQ(GetAt("ws-a", "Video.PreviewWndSplitNum"), "9\n");
  EXPECT_EQ(GetAt("ws-b", "FileStorage.strRecPath"), bFolder + "\n");
  EXPECT_EQ(GetAt("ws-b", "Video.PreviewWndSplitNum"), "9\n");
}

// A restore at one workstation brings back the roaming fields and its own
// values; the other workstation's values stay as they are now.
TEST_P(ToolWorkstations, RestoreChangesThisWorkstationsOwnValuesOnly) {
  const std::string a1 = scratch.File("a1");
  const std::string a2 = scratch.File("a2");
  const std::string b1 = scratch.File("b1");
  for (const std::string& folder : {a1, a2, b1}) fs::create_directories(folder);
  Succeeds("ws-a", {"set", "FileStorage.strRecPath=" + a1, "TvWall.StayTime=11"});
  const std::string newestLine = LinesOf(At("ws-a", {"history"}).out).at(0);
  const std::string revision = newestLine.substr(0, newestLine.find(' '));
  Succeeds("ws-b", {"set", "FileStorage.strRecPath=" + b1});
  Succeeds("ws-a", {"set", "FileStorage.strRecPath=" + a2, "TvWall.StayTime=22"});

  const ToolResult restored = At("ws-a", {"restore", revision});
  ASSERT_EQ(restored.status, 0) << Describe(restored);
  EXPECT_EQ(GetAt("ws-a", "FileStorage.strRecPath"), a1 + "\n");
  EXPECT_EQ(GetAt("ws-a", "TvWall.StayTime"), "11\n");
  EXPECT_EQ(GetAt("ws-b", "FileStorage.strRecPath"), b1 + "\n")
      << "B's value, stored after that revision, stays";
  EXPECT_EQ(GetAt("ws-b", "TvWall.StayTime"), "11\n");
  // The restore's revisions (the text given, then the plugin's own form of
  // it) changed A's values alone.
  const std::vector<std::string> lines = LinesOf(At("ws-b", {"history"}).out);
  ASSERT_GE(lines.size(), 2u);
  const std::string restore = lines[0] + "\n" + lines[1];
  EXPECT_TRUE(Contains(restore, "FileStorage.strRecPath [ws-a] \"" + a2 + "\" -> \"" + a1 + "\""))
      << restore;
  EXPECT_FALSE(Contains(restore, "[ws-b]")) << restore;
}

// Each line of `history` ends with who stored that revision: the user the
// tool ran as, the workstation it was named, the tool and its version, and
// on PostgreSQL the role it connected as.
TEST_P(ToolWorkstations, HistoryNamesWhoStoredEachRevision) {
  Succeeds("ws-a", {"set", "TvWall.StayTime=31"});
  Succeeds("ws-b", {"set", "TvWall.StayTime=32"});
  const std::vector<std::string> lines = LinesOf(At("ws-a", {"history"}).out);
  ASSERT_GE(lines.size(), 3u);
  const std::string as =
      IsPostgres() ? " as " + SqlSession(Uri()).Value("SELECT current_user") : std::string();
  const auto by = [&](const std::string& workstation) {
    return "  by " + LocalDBLogical::RevisionAuthor::ProcessUser() + " on " + workstation +
           " (localconfig " LC_PROJECT_VERSION ")" + as;
  };
  const auto endsWith = [](const std::string& line, const std::string& end) {
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
  };
  EXPECT_TRUE(Contains(lines[0], "TvWall.StayTime 31 -> 32")) << lines[0];
  EXPECT_TRUE(endsWith(lines[0], by("ws-b"))) << lines[0];
  EXPECT_TRUE(Contains(lines[1], "TvWall.StayTime 10 -> 31")) << lines[1];
  EXPECT_TRUE(endsWith(lines[1], by("ws-a"))) << lines[1];
  EXPECT_TRUE(endsWith(lines.back(), by("ws-a"))) << "the first login's defaults: " << lines.back();
}

INSTANTIATE_FOR_BOTH_STORES(ToolWorkstations);

}  // namespace
