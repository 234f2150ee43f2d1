// The site policy on both stores: a locked field reads the policy's value for
// every user and every run, `set` of it is refused, the writing commands keep
// each user's own value beneath it, unlocking gives it back, a running
// monitor of another user hears the change, and the policy keeps a history
// of its own that a revision can be brought back from.
#include <LocalConfigHistory.h>

#include <memory>
#include <sstream>

#include "tool/PostgresToolFixture.h"

namespace {

// Every run goes through As, which has On build the command line and RunTool start the tool. Admin
// is As with an empty user name, the form the `policy` and `check` commands take here. Each call
// is a process of its own, so what a later call reads has to come from the store. On, which
// consults IsPostgres(), is the one helper that differs between the two stores.
class ToolPolicy : public EitherStoreFixture {
 protected:

  // The common options go first and the command last. On("ann", {"get", "TvWall.StayTime"}) gives
  // --data-dir, --workstation ws-a, --db on PostgreSQL, --user ann, --server, then get
  // TvWall.StayTime. An empty `who` leaves out --user and --server together.
  std::vector<std::string> On(const std::string& who, const std::vector<std::string>& command,
                              const std::string& workstationName = "ws-a") const {
    std::vector<std::string> all = {"--data-dir", dataDir, "--workstation", workstationName};
    if (IsPostgres()) all.insert(all.end(), {"--db", Uri()});
    if (!who.empty()) all.insert(all.end(), {"--user", who, "--server", server});
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  ToolResult As(const std::string& who, const std::vector<std::string>& command,
                const std::string& workstationName = "ws-a") {
    return RunTool(On(who, command, workstationName), io);
  }
  ToolResult Admin(const std::vector<std::string>& command) { return As("", command); }
  // A failed `get` is reported but does not end the test, as EXPECT only records it. The result
  // keeps its line end, so callers compare with "25\n", not "25".
  std::string Get(const std::string& who, const std::string& field,
                  const std::string& workstationName = "ws-a") {
    const ToolResult result = As(who, {"get", field}, workstationName);
    EXPECT_EQ(result.status, 0) << Describe(result);
    return result.out;
  }
  // The revisions of a user's settings as `history` lists them.
  std::string History(const std::string& who) { return As(who, {"history"}).out; }

  // ann and bob with values of their own.
  void StoreTwoUsers() {
    // An ASSERT here returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well. The values are chosen to tell their sources apart later: 9 is ann's own, 16
    // is bob's, 25 the policy's and 4 the built-in default.
    ASSERT_EQ(As("ann", {"set", "Alarm.EnableAlarmSound=false", "Video.PreviewWndSplitNum=9"})
                  .status,
              0);
    ASSERT_EQ(As("bob", {"set", "Video.PreviewWndSplitNum=16"}).status, 0);
  }
};

TEST_P(ToolPolicy, ALockedFieldReadsThePolicysValueAndEachUsersOwnComesBack) {
  ASSERT_NO_FATAL_FAILURE(StoreTwoUsers());
  EXPECT_EQ(Admin({"policy"}).out, "") << "nothing locked yet";
  // The sound is given as 1 and must come back as true, in this message and in the listing: a
  // value is shown in its field's own form, not as it was typed.
  const ToolResult locked =
      Admin({"policy", "set", "Video.PreviewWndSplitNum=25", "Alarm.EnableAlarmSound=1"});
  ASSERT_EQ(locked.status, 0) << Describe(locked);
  EXPECT_EQ(locked.out,
            "Video.PreviewWndSplitNum is locked to 25\nAlarm.EnableAlarmSound is locked to true\n");
  // In the order of `list`, each value as `get` prints it.
  EXPECT_EQ(Admin({"policy"}).out, "Video.PreviewWndSplitNum 25\nAlarm.EnableAlarmSound true\n");
  // The newcomer has stored nothing, so its first `get` is also its first login, made while both
  // locks stand. The 4 expected after unlocking shows that the policy's 25 was not stored as its
  // own value then.
  for (const char* who : {"ann", "bob", "newcomer"}) {
    SCOPED_TRACE(who);
    EXPECT_EQ(Get(who, "Video.PreviewWndSplitNum"), "25\n");
    EXPECT_EQ(Get(who, "Alarm.EnableAlarmSound"), "true\n");
    // At another workstation too.
    EXPECT_EQ(Get(who, "Video.PreviewWndSplitNum", "ws-b"), "25\n");
  }
  const ToolResult list = As("ann", {"list", "Video"});
  // The space after the name keeps a longer field name with the same beginning from matching. The
  // row is then cut at its line end, so that the next check looks at this field alone.
  const std::size_t row = list.out.find("Video.PreviewWndSplitNum ");
  ASSERT_NE(row, std::string::npos) << list.out;
  const std::string line = list.out.substr(row, list.out.find('\n', row) - row);
  EXPECT_NE(line.find(" int (locked)  25 "), std::string::npos) << line;
  // The search goes on from the end of that row, so it covers the rows below it: no later Video
  // field may be marked as locked.
  EXPECT_EQ(list.out.find("(locked)", row + line.size()), std::string::npos) << list.out;
  const ToolResult shown = As("ann", {"show"});
  EXPECT_NE(shown.out.find("\"PreviewWndSplitNum\" : 25"), std::string::npos) << shown.out;

  // set of a locked field changes nothing, the other fields given included.
  const std::string before = History("ann");
  // StayTime=31 is a valid change by itself and comes first, so a `set` that stored fields one by
  // one would leave it behind. The history compared below would then have one more revision.
  const ToolResult refused = As("ann", {"set", "TvWall.StayTime=31", "Video.PreviewWndSplitNum=36"});
  EXPECT_EQ(refused.status, 1) << Describe(refused);
  EXPECT_EQ(refused.err,
            "localconfig: Video.PreviewWndSplitNum is locked by the site policy to 25; nothing was "
            "changed\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(History("ann"), before);

  // reset and load store the rest and keep the user's own values beneath,
  // naming the locked fields they would have stored otherwise.
  const ToolResult reset = As("ann", {"reset"});
  EXPECT_EQ(reset.status, 0) << Describe(reset);
  // Alarm.EnableAlarmSound is locked too but is not named: its default, true, is what the policy
  // gives anyway, while the default split number 4 differs from the locked 25.
  EXPECT_EQ(reset.out,
            "reset the settings of user 'ann' at '" + server +
                "' to the built-in defaults\nVideo.PreviewWndSplitNum is locked by the site "
                "policy; it was left at the policy's value\n");
  // Documents use their own section names: RealMonitorInfo here is what the commands call Video.
  // The file mixes a locked field with a free one, so the load has to store 44 and leave out 36.
  const std::string file = scratch.Write(
      "mine.json", "{\"RealMonitorInfo\": {\"PreviewWndSplitNum\": 36}, \"TvWall\": {\"StayTime\": "
                   "44}}");
  const ToolResult load = As("bob", {"load", file});
  EXPECT_EQ(load.status, 0) << Describe(load);
  EXPECT_NE(load.out.find("Video.PreviewWndSplitNum is locked by the site policy; it was left at "
                          "the policy's value\n"),
            std::string::npos)
      << Describe(load);
  EXPECT_EQ(Get("bob", "TvWall.StayTime"), "44\n");
  EXPECT_EQ(Get("bob", "Video.PreviewWndSplitNum"), "25\n");
  // import-default says what it stored, the locked field it left besides.
  const std::string defaults = scratch.Write(
      "defaults.json", "{\"RealMonitorInfo\": {\"PreviewWndSplitNum\": 49}}");
  const ToolResult imported = As("bob", {"import-default", defaults, "--version", "5", "--check"});
  EXPECT_EQ(imported.status, 0) << Describe(imported);
  EXPECT_EQ(imported.out,
            "stored the imported defaults (version 5) as the settings of user 'bob' at '" + server +
                "'\nVideo.PreviewWndSplitNum is locked by the site policy; it was left at the "
                "policy's value\n");
  // dump, a backup, holds the user's own values.
  EXPECT_NE(As("ann", {"dump"}).out.find("\"PreviewWndSplitNum\" : 9"), std::string::npos);

  // TvWall.StayTime was never locked. Unlocking it is no error: the run still gives status 0 and
  // says so for that field.
  const ToolResult unlocked =
      Admin({"policy", "unset", "Video.PreviewWndSplitNum", "Alarm.EnableAlarmSound", "TvWall.StayTime"});
  ASSERT_EQ(unlocked.status, 0) << Describe(unlocked);
  EXPECT_EQ(unlocked.out,
            "Video.PreviewWndSplitNum is no longer locked\nAlarm.EnableAlarmSound is no longer "
            "locked\nTvWall.StayTime was not locked\n");
  EXPECT_EQ(Admin({"policy"}).out, "");
  // These values outlived all that was tried beneath the lock: ann's 9 a refused 36 and a reset,
  // bob's 16 a loaded 36 and an imported 49.
  EXPECT_EQ(Get("ann", "Video.PreviewWndSplitNum"), "9\n");
  EXPECT_EQ(Get("ann", "Alarm.EnableAlarmSound"), "false\n");
  EXPECT_EQ(Get("bob", "Video.PreviewWndSplitNum"), "16\n");
  // The newcomer's first login stored the built-in defaults as its own.
  EXPECT_EQ(Get("newcomer", "Video.PreviewWndSplitNum"), "4\n");
}

TEST_P(ToolPolicy, APolicyChangeIsRefusedWholeOrStoredAsARevisionThatCanBeBroughtBack) {
  ASSERT_EQ(As("ann", {"get", "TvWall.StayTime"}).status, 0) << "the database made";
  // Checked as set checks a value, the plugin's own check included: one bad
  // value changes nothing.
  const struct {
    std::vector<std::string> command;
    // 1 is for a well-formed request refused for what it asks, such as a bad value, an unknown
    // field or a missing revision; 2 is for a command line that cannot be understood.
    int status;
    // A part of the error output, not the whole of it.
    const char* said;
  } refusals[] = {
      {{"policy", "set", "Video.PreviewWndSplitNum=4", "Alarm.EnableAlarmSound=maybe"}, 1,
       "Alarm.EnableAlarmSound takes a bool value"},
      {{"policy", "set", "Alarm.MapFlashInfo=x"}, 1, "Alarm.MapFlashInfo is a table"},
      {{"policy", "set", "FileStorage.strRecPath=/no/such/folder"}, 1,
       "policy set refused, nothing was changed:\n  FileStorage.strRecPath: \"/no/such/folder\" is "
       "not an existing folder"},
      {{"policy", "set", "Video.PreviewWndSplitNum"}, 2, "expected SECTION.FIELD=VALUE"},
      {{"policy", "unset", "Video.NoSuchField"}, 1, "no such field 'Video.NoSuchField' to unlock"},
      {{"policy", "restore", "1"}, 1, "the site policy has no revision 1"},
      {{"policy", "restore", "x"}, 2, "policy restore takes a revision number"},
      {{"policy", "lock"}, 2, "unknown policy action 'lock'; policy takes: set, unset, history, restore"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.command[1]);
    const ToolResult result = Admin(c.command);
    EXPECT_EQ(result.status, c.status) << Describe(result);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << Describe(result);
  }
  // The first refusal held a valid split number before the bad sound value. An empty history and
  // an empty policy show that this half was not stored either.
  EXPECT_EQ(Admin({"policy", "history"}).out, "");
  EXPECT_EQ(Admin({"policy"}).out, "");

  // Four commands make three revisions: 1 locks both fields, the repeated 31 adds none, 2 changes
  // 31 to 32, and 3 unlocks the split number. Locking that to 4, the built-in default, still
  // counts as a lock.
  ASSERT_EQ(Admin({"policy", "set", "Video.PreviewWndSplitNum=4", "TvWall.StayTime=31"}).status, 0);
  const ToolResult again = Admin({"policy", "set", "TvWall.StayTime=31"});
  EXPECT_EQ(again.out, "TvWall.StayTime was already locked to 31\n");
  ASSERT_EQ(Admin({"policy", "set", "TvWall.StayTime=32"}).status, 0);
  ASSERT_EQ(Admin({"policy", "unset", "Video.PreviewWndSplitNum"}).status, 0);
  const ToolResult history = Admin({"policy", "history"});
  ASSERT_EQ(history.status, 0) << Describe(history);
  std::vector<std::string> lines;
  std::istringstream in(history.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << history.out << "(a change to what is in force is no revision)";
  // The text stops after "(localconfig " so that what follows in the brackets is not compared.
  const std::string author = std::string("  by ") + LocalDBLogical::RevisionAuthor::ProcessUser() +
                             " on ws-a (localconfig ";
  // Newest first, as `history` prints them: changes[0] belongs to revision 3.
  const char* const changes[] = {
      "Video.PreviewWndSplitNum 4 -> (unlocked)",
      "TvWall.StayTime 31 -> 32",
      "Video.PreviewWndSplitNum (unlocked) -> 4, TvWall.StayTime (unlocked) -> 31",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // rfind from position 0 tests how the line begins: for i = 0 it must start with "3  20", the
    // revision number and the first digits of the year.
    EXPECT_EQ(lines[i].rfind(std::to_string(3 - i) + "  20", 0), 0u);
    EXPECT_NE(lines[i].find("Z  " + std::string(changes[i]) + author), std::string::npos);
    // Only the PostgreSQL store has a database role to name, so " as " must be there on that store
    // and absent on the other.
    EXPECT_EQ(lines[i].find(" as ") != std::string::npos, IsPostgres()) << "the role";
  }

  // A restore adds a revision instead of dropping the later ones: 1 is brought back as 4. The
  // lines printed go from what is in force to what revision 1 held, hence 32 -> 31.
  const ToolResult restored = Admin({"policy", "restore", "1"});
  EXPECT_EQ(restored.status, 0) << Describe(restored);
  EXPECT_EQ(restored.out,
            "Video.PreviewWndSplitNum (unlocked) -> 4\nTvWall.StayTime 32 -> 31\n"
            "restored revision 1 of the site policy (now revision 4)\n");
  EXPECT_EQ(Admin({"policy"}).out, "Video.PreviewWndSplitNum 4\nTvWall.StayTime 31\n");
  EXPECT_EQ(Admin({"policy", "restore", "4"}).out,
            "the site policy locks what revision 4 locked already; nothing was changed\n");
  EXPECT_EQ(Get("ann", "TvWall.StayTime"), "31\n");
}

// Every running monitor hears what a change of the policy changes for its
// user, and nothing where it changes nothing.
TEST_P(ToolPolicy, AMonitorOfAnotherUserHearsAPolicyChange) {
  ASSERT_NO_FATAL_FAILURE(StoreTwoUsers());
  // Waiting for the monitor's note before returning makes sure that it is watching before the
  // policy changes; a change made earlier could be missed. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  auto watching = [&](const std::string& who) {
    auto monitor = std::make_unique<ToolProcess>(On(who, {"monitor", "--count", "1"}, "ws-b"), io);
    EXPECT_TRUE(AppearsIn(monitor->ErrPath(), "watching the settings of"))
        << ReadFile(monitor->ErrPath());
    return monitor;
  };
  auto ann = watching("ann");
  auto bob = watching("bob");
  // ann's own is false, bob's the default true.
  ASSERT_EQ(Admin({"policy", "set", "Alarm.EnableAlarmSound=true"}).status, 0);
  const ToolResult heard = ann->Finish();
  EXPECT_EQ(heard.status, 0) << Describe(heard);
  EXPECT_EQ(heard.out, "Alarm kind 1\n");
  // bob hears his split number once the policy changes it, not before.
  ASSERT_EQ(Admin({"policy", "set", "Video.PreviewWndSplitNum=16"}).status, 0);
  ASSERT_EQ(Admin({"policy", "set", "Video.PreviewWndSplitNum=25"}).status, 0);
  // With --count 1 the monitor ends at the first change it hears. Had the sound lock reached bob,
  // whose value was true already, his one line would be an Alarm line.
  const ToolResult bobHeard = bob->Finish();
  EXPECT_EQ(bobHeard.status, 0) << Describe(bobHeard);
  EXPECT_EQ(bobHeard.out, "Video kind 10\n");
}

TEST_P(ToolPolicy, APolicyFileWrittenByHandIsCheckedForTheKeysItLocks) {
  const std::string file = scratch.Write(
      "policy.json",
      "{\"AlarmLink\": {\"EnableAlarmSound\": 2, \"EnableAlarmSund\": true},"
      " \"RealMonitorInfo\": {\"PreviewWndSplitNum\": 9}}");
  // The split number 9 is valid and gives no finding, and keys that the file leaves out are not
  // reported. Findings go to the standard output, their count to the error output.
  const ToolResult checked = Admin({"check", file, "--policy"});
  EXPECT_EQ(checked.status, 1) << Describe(checked);
  EXPECT_EQ(checked.out,
            "AlarmLink.EnableAlarmSound: 2 is a value that the plugin maps to another: it reads 1\n"
            "AlarmLink.EnableAlarmSund: no section reads this key, so it is ignored; the known key "
            "nearest in spelling is EnableAlarmSound\n");
  EXPECT_NE(checked.err.find("(2 findings)"), std::string::npos) << Describe(checked);
  const std::string good =
      scratch.Write("good.json", "{\"AlarmLink\": {\"EnableAlarmSound\": true}}");
  const ToolResult clean = Admin({"check", good, "--policy"});
  EXPECT_EQ(clean.status, 0) << Describe(clean);
  EXPECT_EQ(clean.out, "");
  // --policy says how to check a file, so without one the command line is refused with status 2.
  EXPECT_EQ(Admin({"check", "--policy"}).status, 2);
}

// The TEST_P bodies above run only through this instantiation, once for each store.
INSTANTIATE_FOR_BOTH_STORES(ToolPolicy);

}  // namespace
