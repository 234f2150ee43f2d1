// A workstation through an outage of the shared database: reads are served
// from its own copy of the settings, writes are refused unless --offline
// keeps them there, and what was kept is sent and merged field by field once
// the server answers again. Each test stops and starts a server of its own.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>

#include <PrivateServer.h>
#include <SqlSession.h>
#include <WorkstationCopy.h>

#include "tool/PostgresToolFixture.h"
#include "tool/ToolFixture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

class ToolOffline : public ToolFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(own.Ready()) << own.Error();
    database = own.CreateDatabase();
    ASSERT_FALSE(database.empty()) << own.Error();
  }

  // A run for the fixture's user at workstation `name`, whose data
  // directory is its own.
  ToolResult At(const std::string& name, const std::vector<std::string>& command) {
    std::vector<std::string> all = {"--db",   own.Uri(database), "--data-dir", scratch.File(name),
                                    "--user", user,              "--server",   server,
                                    "--workstation", name};
    all.insert(all.end(), command.begin(), command.end());
    return RunTool(all, io);
  }

  std::string Stored() {
    return SqlSession(own.Uri(database))
        .Value("SELECT document FROM local_config WHERE key_first = $1 AND key_second = $2",
               {user, server});
  }
  std::string Revision() {
    return SqlSession(own.Uri(database))
        .Value("SELECT revision FROM local_config WHERE key_first = $1 AND key_second = $2",
               {user, server});
  }

  // The user's record in the copy of workstation `name`, read from its file
  // as another process reads it; false when there is none.
  bool CopyAt(const std::string& name, LocalDBLogical::CopyRecord& record) {
    const std::string folder = scratch.File(name) + "/workstation-copy";
    if (!std::filesystem::is_directory(folder)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      LocalDBLogical::CopyRecord read;
      if (!LocalDBLogical::WorkstationCopy::Parse(ReadFile(entry.path().string()), read)) continue;
      if (read.key != LocalDBLogical::LocalConfigKey(user, server)) continue;
      record = read;
      return true;
    }
    return false;
  }

  PrivateServer own;
  std::string database;
};

// The copy is written once a command has shown its answer, not before: it
// is on disk when the command has ended, holding what the server gave it,
// whichever way the command read or stored.
TEST_F(ToolOffline, EachCommandLeavesTheCopyHoldingWhatTheServerGaveIt) {
  const struct {
    const char* what;
    std::vector<std::string> command;
    int status;
  } cases[] = {
      {"a first login", {"get", "Video.PreviewWndSplitNum"}, 0},
      {"a change", {"set", "Video.PreviewWndSplitNum=9"}, 0},
      {"a read", {"get", "TvWall.StayTime"}, 0},
      {"a listing", {"list", "Video"}, 0},
      {"another change", {"set", "TvWall.StayTime=25", "General.CPUOccupy=61"}, 0},
      {"a reset", {"reset"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Another workstation moves the server on first: the copy has to be
    // this command's to hold the server's revision.
    ASSERT_EQ(At("ws-09", {"set", "General.CPUOccupy=" + std::to_string(50 + (&c - cases))}).status,
              0);
    const ToolResult result = At("ws-07", c.command);
    ASSERT_EQ(result.status, c.status) << Describe(result);
    LocalDBLogical::CopyRecord record;
    ASSERT_TRUE(CopyAt("ws-07", record));
    EXPECT_EQ(std::to_string(record.revision), Revision());
    EXPECT_EQ(record.document, Stored());
    EXPECT_FALSE(record.hasPending);
  }
}

// A monitor writes the copy of each reload right after its line: another
// process reading the copy while the monitor watches on sees the revision
// the line told of.
TEST_F(ToolOffline, AMonitorCopiesEachReloadOnceItsLineIsOut) {
  ASSERT_EQ(At("ws-07", {"get", "Video.PreviewWndSplitNum"}).status, 0);
  ToolProcess monitor({"--db", own.Uri(database), "--data-dir", scratch.File("ws-07"), "--user",
                       user, "--server", server, "--workstation", "ws-07", "monitor"},
                      io);
  ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of"))
      << ReadFile(monitor.ErrPath());
  std::string shown;
  for (const char* value : {"9", "16"}) {
    SCOPED_TRACE(value);
    const ToolResult set = At("ws-09", {"set", std::string("Video.PreviewWndSplitNum=") + value});
    ASSERT_EQ(set.status, 0) << Describe(set);
    shown += set.out;
    ASSERT_TRUE(AppearsIn(monitor.OutPath(), shown)) << ReadFile(monitor.ErrPath());
    // Written just after the line, which the test may read first.
    const std::string revision = Revision();
    LocalDBLogical::CopyRecord record;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(CopyAt("ws-07", record) && std::to_string(record.revision) == revision) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::to_string(record.revision), revision);
    EXPECT_EQ(record.document, Stored());
  }
  monitor.Kill(SIGTERM);
  const ToolResult ended = monitor.Finish();
  EXPECT_EQ(ended.status, 0) << Describe(ended);
}

// A login with the server down reads this workstation's copy, says so, and
// exits 0; the writing commands fail and change nothing unless given
// --offline; a workstation without a copy fails as before.
TEST_F(ToolOffline, ReadsUseTheCopyAndWritesAreRefusedWithoutOffline) {
  ASSERT_EQ(At("ws-07", {"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  const std::string revision = Revision();
  ASSERT_TRUE(own.Stop()) << own.Error();

  ToolResult read = At("ws-07", {"get", "Video.PreviewWndSplitNum"});
  EXPECT_EQ(read.status, 0) << Describe(read);
  EXPECT_EQ(read.out, "9\n");
  EXPECT_TRUE(std::regex_search(
      read.err, std::regex("^localconfig: the server at host '[^']+', port [0-9]+, database '[^']+' "
                           "cannot be reached \\(.*"
                           "\\); using this workstation's copy of the settings of '" +
                           user + "' at '" + server + "' \\(revision " + revision +
                           ", [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\\)\n$")))
      << read.err;

  const std::string load = scratch.Write("load.json", "{\"TvWall\": {\"StayTime\": 5}}");
  const std::vector<std::vector<std::string>> writers = {
      {"set", "Video.PreviewWndSplitNum=4"},
      {"reset"},
      {"load", load},
      {"restore", "1"},
      {"import-default", load, "--version", "9", "--check"},
  };
  const std::string copy = scratch.File("ws-07") + "/workstation-copy";
  const auto files = [&] {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(copy)) {
      all += entry.path().string() + "\n" + ReadFile(entry.path().string());
    }
    return all;
  };
  const std::string before = files();
  for (const auto& command : writers) {
    const ToolResult result = At("ws-07", command);
    EXPECT_EQ(result.status, 1) << command[0] << "\n" << Describe(result);
    EXPECT_TRUE(Contains(result.err, "cannot be reached")) << command[0] << "\n" << result.err;
    EXPECT_TRUE(Contains(result.err, "nothing was changed")) << command[0] << "\n" << result.err;
  }
  EXPECT_EQ(files(), before) << "a refused write changed the copy";
  EXPECT_EQ(At("ws-07", {"get", "Video.PreviewWndSplitNum"}).out, "9\n");

  const ToolResult noCopy = At("ws-08", {"get", "Video.PreviewWndSplitNum"});
  EXPECT_EQ(noCopy.status, 1) << Describe(noCopy);
  EXPECT_TRUE(Contains(noCopy.err, "keeps no copy")) << noCopy.err;

  const ToolResult usage = At("ws-07", {"get", "Video.PreviewWndSplitNum", "--offline"});
  EXPECT_EQ(usage.status, 2) << "--offline belongs to the writing commands";

  ASSERT_TRUE(own.Start()) << own.Error();
  EXPECT_EQ(Revision(), revision) << "nothing reached the server";
}

// set --offline while the server is down; meanwhile a second workstation
// changes the same field and another one; then sync merges: the field
// changed on both sides is named, with the other value in the history, and
// the other workstation's other field is kept.
TEST_F(ToolOffline, SyncMergesFieldByFieldAndKeepsTheOtherValue) {
  ASSERT_EQ(At("ws-07", {"set", "Video.PreviewWndSplitNum=4", "TvWall.StayTime=10"}).status, 0);
  ASSERT_EQ(At("ws-09", {"get", "Video.PreviewWndSplitNum"}).status, 0);
  ASSERT_TRUE(own.Stop()) << own.Error();

  const ToolResult kept = At("ws-07", {"set", "Video.PreviewWndSplitNum=9", "--offline"});
  EXPECT_EQ(kept.status, 0) << Describe(kept);
  EXPECT_EQ(kept.out, "Video kind 10\n");
  EXPECT_TRUE(Contains(kept.err, "were kept on this workstation ('ws-07')")) << kept.err;
  EXPECT_EQ(At("ws-07", {"get", "Video.PreviewWndSplitNum"}).out, "9\n") << "the copy serves";

  const ToolResult status = At("ws-07", {"status"});
  EXPECT_EQ(status.status, 0) << Describe(status);
  EXPECT_TRUE(Contains(status.out, "answers: no (")) << status.out;
  EXPECT_TRUE(Contains(status.out, "workstation: ws-07\n")) << status.out;
  EXPECT_TRUE(std::regex_search(status.out, std::regex("copy: revision [0-9]+, stored [0-9-]+T")))
      << status.out;
  EXPECT_TRUE(std::regex_search(
      status.out, std::regex("pending: Video.PreviewWndSplitNum 4 -> 9 \\(ws-07, [0-9-]+T")))
      << status.out;
  const std::string copyFolder = scratch.File("ws-07") + "/workstation-copy";
  EXPECT_EQ(ModeOf(copyFolder), 0700u);
  for (const auto& entry : std::filesystem::directory_iterator(copyFolder)) {
    EXPECT_EQ(ModeOf(entry.path().string()), 0600u) << entry.path();
  }

  const ToolResult stillDown = At("ws-07", {"sync"});
  EXPECT_EQ(stillDown.status, 1) << Describe(stillDown);
  EXPECT_TRUE(Contains(stillDown.err, "still pending")) << stillDown.err;

  ASSERT_TRUE(own.Start()) << own.Error();
  // The other workstation's changes come later than the one kept at ws-07.
  ASSERT_EQ(At("ws-09", {"set", "Video.PreviewWndSplitNum=16"}).status, 0);
  ASSERT_EQ(At("ws-09", {"set", "TvWall.StayTime=20"}).status, 0);
  const std::string serverRevision = Revision();

  const ToolResult sync = At("ws-07", {"sync"});
  ASSERT_EQ(sync.status, 0) << Describe(sync);
  EXPECT_TRUE(std::regex_search(
      sync.out, std::regex("Video.PreviewWndSplitNum: changed here and on the server; kept 16 "
                           "\\(revision " +
                           serverRevision +
                           ", [0-9:]{8}Z\\), the other value 9 is in revision [0-9]+\n")))
      << sync.out;
  EXPECT_TRUE(Contains(sync.out, "merged with the changes stored meanwhile")) << sync.out;
  EXPECT_FALSE(Contains(sync.out, "TvWall")) << "changed on one side only\n" << sync.out;

  EXPECT_EQ(At("ws-09", {"get", "Video.PreviewWndSplitNum"}).out, "16\n") << "the later change";
  EXPECT_EQ(At("ws-09", {"get", "TvWall.StayTime"}).out, "20\n") << "the other field kept";
  const std::smatch other = [&] {
    std::smatch match;
    std::regex_search(sync.out, match, std::regex("the other value 9 is in revision ([0-9]+)"));
    return match;
  }();
  ASSERT_EQ(other.size(), 2u);
  const ToolResult pendingRevision = At("ws-09", {"dump", "--revision", other[1].str()});
  ASSERT_EQ(pendingRevision.status, 0) << Describe(pendingRevision);
  EXPECT_TRUE(std::regex_search(pendingRevision.out,
                                std::regex("\"PreviewWndSplitNum\" : 9\\b")))
      << "the value not kept is in its revision\n" << pendingRevision.out;

  // Every workstation's history marks the merged revision, naming who merged it.
  for (const char* workstation : {"ws-07", "ws-09"}) {
    const ToolResult history = At(workstation, {"history"});
    ASSERT_EQ(history.status, 0) << Describe(history);
    EXPECT_TRUE(
        std::regex_search(history.out, std::regex("^" + Revision() + " .*merged at ws-07: ")))
        << workstation << "\n" << history.out;
    // Its author is the workstation that merged it.
    EXPECT_TRUE(std::regex_search(
        history.out, std::regex("^" + Revision() + " .*merged at ws-07: .*  by [^ ]+ on ws-07 "
                                                   "\\(localconfig [^)]+\\) as [^ \n]+\n")))
        << workstation << "\n" << history.out;
  }

  const ToolResult nothing = At("ws-07", {"sync"});
  EXPECT_EQ(nothing.status, 0) << Describe(nothing);
  EXPECT_TRUE(Contains(nothing.out, "nothing of the settings")) << nothing.out;
  const ToolResult after = At("ws-07", {"status"});
  EXPECT_TRUE(Contains(after.out, "answers: yes\n")) << after.out;
  EXPECT_TRUE(Contains(after.out, "pending: none\n")) << after.out;
}

// A change kept here that is the later one wins over the server's, and the
// next run (not only sync) sends it.
TEST_F(ToolOffline, TheNextRunSendsWhatWasKeptAndTheLaterChangeWins) {
  ASSERT_EQ(At("ws-07", {"set", "Video.PreviewWndSplitNum=4"}).status, 0);
  ASSERT_EQ(At("ws-09", {"set", "Video.PreviewWndSplitNum=16"}).status, 0);
  const std::string serverRevision = Revision();
  // Revision times count whole seconds: the change kept here is later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(own.Stop()) << own.Error();
  // ws-07 last saw revision before ws-09's change, then keeps its own.
  const ToolResult kept = At("ws-07", {"set", "Video.PreviewWndSplitNum=9", "--offline"});
  ASSERT_EQ(kept.status, 0) << Describe(kept);
  ASSERT_TRUE(own.Start()) << own.Error();

  const ToolResult next = At("ws-07", {"get", "Video.PreviewWndSplitNum"});
  EXPECT_EQ(next.status, 0) << Describe(next);
  EXPECT_EQ(next.out, "9\n");
  EXPECT_TRUE(std::regex_search(
      next.err, std::regex("Video.PreviewWndSplitNum: changed here and on the server; kept 9 "
                           "\\(ws-07, [0-9:]{8}Z\\), the other value 16 is in revision " +
                           serverRevision)))
      << next.err;
  EXPECT_EQ(At("ws-09", {"get", "Video.PreviewWndSplitNum"}).out, "9\n");
}

}  // namespace

namespace {

// The site policy holds through an outage: the workstation keeps the one
// the server last gave it beside its copies, and a login with the server
// away still reads the locked values; a change kept pending meanwhile keeps
// the user's own value of a locked field when it is sent.
TEST_F(ToolOffline, TheSitePolicyHoldsThroughAnOutage) {
  ASSERT_EQ(At("ws-07", {"set", "Alarm.EnableAlarmSound=false"}).status, 0);
  const ToolResult locked = At("ws-07", {"policy", "set", "Alarm.EnableAlarmSound=true"});
  ASSERT_EQ(locked.status, 0) << Describe(locked);
  ASSERT_EQ(At("ws-07", {"get", "Alarm.EnableAlarmSound"}).out, "true\n");
  ASSERT_TRUE(own.Stop()) << own.Error();

  const ToolResult read = At("ws-07", {"get", "Alarm.EnableAlarmSound"});
  EXPECT_EQ(read.status, 0) << Describe(read);
  EXPECT_EQ(read.out, "true\n") << "the policy kept at the workstation";
  const ToolResult refused = At("ws-07", {"set", "--offline", "Alarm.EnableAlarmSound=false"});
  EXPECT_EQ(refused.status, 1) << Describe(refused);
  EXPECT_TRUE(Contains(refused.err, "Alarm.EnableAlarmSound is locked by the site policy to true"))
      << Describe(refused);
  const ToolResult kept = At("ws-07", {"set", "--offline", "TvWall.StayTime=45"});
  EXPECT_EQ(kept.status, 0) << Describe(kept);
  const ToolResult policy = At("ws-07", {"policy"});
  EXPECT_EQ(policy.status, 1) << "the policy is the server's to list: " << Describe(policy);

  ASSERT_TRUE(own.Start()) << own.Error();
  ASSERT_EQ(At("ws-07", {"sync"}).status, 0);
  EXPECT_EQ(At("ws-07", {"get", "TvWall.StayTime"}).out, "45\n");
  ASSERT_EQ(At("ws-07", {"policy", "unset", "Alarm.EnableAlarmSound"}).status, 0);
  EXPECT_EQ(At("ws-07", {"get", "Alarm.EnableAlarmSound"}).out, "false\n")
      << "the user's own value, kept through the outage";
}

}  // namespace
