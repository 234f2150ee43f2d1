// A site's administrator on every user's settings: `users` lists the stored
// keys, and --all-users runs get, list, check, diff, set and reset once for
// each of them, on a SQLite file and on a PostgreSQL database alike.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/SqlSession.h"
#include "tool/PostgresToolFixture.h"

namespace {

// The pair that names one user's stored settings, passed to the tool as --user and --server.
struct Key {
  std::string user;
  std::string server;
};

// Stored out of order, one of them twice: the listing sorts by user, then
// server, and shows each key's own revision.
const Key kKeys[] = {{"cyd", "s2"}, {"ann", "s1"}, {"bob", "s1"}};
// The order in which the tool visits the keys. Tests index this array directly: 0 is ann, 1 is
// bob, whose writes some tests refuse, and 2 is cyd, so a reordering here changes what they check.
const Key kSorted[] = {{"ann", "s1"}, {"bob", "s1"}, {"cyd", "s2"}};

// Splits at runs of white space, so columns padded with several spaces give no empty words.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The runs of one store, for every user or for one key.
template <class Base>
class AllUsers : public Base {
 protected:
  // The options that select the store under test. They go before the command and its arguments,
  // and are the only thing that the shared checks need from a concrete store.
  virtual std::vector<std::string> StoreOptions() const = 0;

  // Runs the tool without naming a key. It does not add --all-users: callers write it themselves,
  // because `users` is run without it.
  ToolResult Every(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = StoreOptions();
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunTool(all, this->io);
  }
  // Runs a command for one key, which makes it the reference against which the runs for all users
  // are compared.
  ToolResult For(const Key& key, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = StoreOptions();
    all.insert(all.end(), {"--user", key.user, "--server", key.server});
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunTool(all, this->io);
  }
  // Returns the output of `get` as printed, line break included, which is why callers compare with
  // "16\n" and not "16". Reading a key that has nothing stored counts as its first login and
  // stores it, so a call can add a key to the listing.
  std::string Value(const Key& key, const std::string& field) {
    const ToolResult result = For(key, {"get", field});
    EXPECT_EQ(result.status, 0) << Describe(result);
    return result.out;
  }

  // Each key's split number: cyd 9, ann 4 (after 6), bob 4.
  void StoreThree() {
    for (const Key& key : kKeys) {
      const std::string value = key.user == "cyd" ? "9" : key.user == "ann" ? "6" : "4";
      const ToolResult set = For(key, {"set", "Video.PreviewWndSplitNum=" + value});
      ASSERT_EQ(set.status, 0) << Describe(set);
    }
    // A second change gives ann an earlier value to differ from, so `diff` can show 6 -> 4 for
    // her, while bob and cyd were set only once.
    const ToolResult again = For(kSorted[0], {"set", "Video.PreviewWndSplitNum=4"});
    ASSERT_EQ(again.status, 0) << Describe(again);
  }

  // `users` prints what `history` says of each key's current revision, and
  // the workstation that stored it.
  void ExpectUsersAsHistorySaysThem() {
    // Builds the expected listing from one `history` run per key instead of fixed text, since the
    // revision columns are not known beforehand. The first two words of the first history line
    // become the third and fourth columns of the user's line.
    std::string expected;
    for (const Key& key : kSorted) {
      const ToolResult history = For(key, {"history"});
      ASSERT_EQ(history.status, 0) << Describe(history);
      const std::vector<std::string> newest = Words(history.out.substr(0, history.out.find('\n')));
      // Stops before newest[0] and newest[1] are read from a line with too few words, as when the
      // history is empty.
      ASSERT_GE(newest.size(), 2u) << history.out;
      expected += key.user + "  " + key.server + "  " + newest[0] + "  " + newest[1] + "  " +
                  this->workstation + "\n";
    }
    const ToolResult users = Every({"users"});
    EXPECT_EQ(users.status, 0) << Describe(users);
    EXPECT_EQ(users.out, expected);
    EXPECT_EQ(users.err, "");
  }

  void ExpectGetPrintsUserServerValue() {
    const ToolResult get = Every({"get", "--all-users", "Video.PreviewWndSplitNum"});
    EXPECT_EQ(get.status, 0) << Describe(get);
    // One space stands between the columns here, where `users` prints two.
    EXPECT_EQ(get.out, "ann s1 4\nbob s1 4\ncyd s2 9\n");
    EXPECT_EQ(get.err, "");
  }

  // Nothing stored: nothing printed, and no run for anyone.
  void ExpectNothingForNobody() {
    // The caller has emptied the table first. The `set` among these commands shows that a writing
    // command, too, succeeds without output when there is no key to run for.
    for (const auto& arguments :
         {std::vector<std::string>{"users"},
          std::vector<std::string>{"get", "--all-users", "Video.PreviewWndSplitNum"},
          std::vector<std::string>{"set", "--all-users", "Video.PreviewWndSplitNum=2"}}) {
      const ToolResult result = Every(arguments);
      EXPECT_EQ(result.status, 0) << arguments[0] << "\n" << Describe(result);
      EXPECT_EQ(result.out, "") << arguments[0];
    }
  }

  // One user's writes refused by the database: that user keeps what was
  // stored, the other two take the change, the run says who failed and why.
  void ExpectSetKeepsTheOthersWhenOneIsRefused(const std::string& reason) {
    // Bob stands in the middle of the order on purpose of the check: ann's 16 shows a change made
    // before the failure was kept, and cyd's 16 shows the loop went on after it. One failed run is
    // enough to make the whole status 1.
    const ToolResult set = Every({"set", "--all-users", "Video.PreviewWndSplitNum=16"});
    EXPECT_EQ(set.status, 1) << Describe(set);
    EXPECT_EQ(Value(kSorted[0], "Video.PreviewWndSplitNum"), "16\n");
    EXPECT_EQ(Value(kSorted[1], "Video.PreviewWndSplitNum"), "4\n") << "bob's write was refused";
    EXPECT_EQ(Value(kSorted[2], "Video.PreviewWndSplitNum"), "16\n");
    // A search backwards from position 0 can match only at the start, so this tests a prefix.
    // Bob's heading is printed before his run is known to fail, and no change kind is promised
    // beneath it.
    EXPECT_EQ(set.out.rfind("ann s1\nVideo kind 10\nbob s1\n", 0), 0u) << Describe(set);
    // The leading line break ties cyd's heading to the start of a line, and the text after it
    // shows that her change was announced.
    EXPECT_NE(set.out.find("\ncyd s2\nVideo kind 10\n"), std::string::npos) << Describe(set);
    EXPECT_NE(set.err.find("the settings of user 'bob' at 's1' were not stored"),
              std::string::npos)
        << Describe(set);
    EXPECT_NE(set.err.find(reason), std::string::npos) << Describe(set);
    EXPECT_NE(set.err.find("set --all-users: the run for 1 of 3 users did not succeed"),
              std::string::npos)
        << Describe(set);
    EXPECT_NE(set.err.find("user 'bob' at 's1'; the others'"), std::string::npos)
        << Describe(set);
  }

  // import-default --all-users with bob's writes refused: the site's
  // defaults are stored first, ann and cyd take them (--check, their
  // documents older), bob keeps his, and the run says who failed; a
  // newcomer's first login then gets them, and a version not newer
  // changes nobody, the newcomers to come included.
  void ExpectImportDefaultGivesEveryoneTheDefaults(const std::string& reason) {
    // The value 25 differs from the 4 and 9 already stored, so a later reading tells which
    // document a user has.
    const std::string file =
        this->scratch.Write("defaults.json", "{\"RealMonitorInfo\": {\"PreviewWndSplitNum\": 25}}");
    const ToolResult imported =
        Every({"import-default", file, "--version", "3", "--check", "--all-users"});
    EXPECT_EQ(imported.status, 1) << Describe(imported);
    // The whole output is compared, so bob's heading must be followed directly by cyd's: nothing
    // is reported as stored for him, and the reason for it is looked for in the error output.
    EXPECT_EQ(imported.out,
              "stored the imported defaults (version 3) as the site's defaults, for every user "
              "without settings\n"
              "ann s1\nstored the imported defaults (version 3) as the settings of user 'ann' at "
              "'s1'\n"
              "bob s1\n"
              "cyd s2\nstored the imported defaults (version 3) as the settings of user 'cyd' at "
              "'s2'\n")
        << Describe(imported);
    EXPECT_NE(imported.err.find(reason), std::string::npos) << Describe(imported);
    EXPECT_NE(imported.err.find("import-default --all-users: the run for 1 of 3 users did not "
                                "succeed (said above): user 'bob' at 's1'; the others'"),
              std::string::npos)
        << Describe(imported);
    EXPECT_EQ(Value(kSorted[0], "Video.PreviewWndSplitNum"), "25\n");
    EXPECT_EQ(Value(kSorted[1], "Video.PreviewWndSplitNum"), "4\n") << "bob's write was refused";
    EXPECT_EQ(Value(kSorted[2], "Video.PreviewWndSplitNum"), "25\n");

    // A key that StoreThree never stored. The steps below depend on their order: `dump` and
    // `history` must run before the first `get`, because that `get` is the login that stores dee's
    // settings.
    const Key newcomer{"dee", "s3"};
    // A reading that stores nothing finds nothing stored before the login.
    for (const char* reading : {"dump", "history"}) {
      const ToolResult before = For(newcomer, {reading});
      EXPECT_EQ(before.status, 1) << reading << "\n" << Describe(before);
      EXPECT_NE(before.err.find("nothing is stored for user 'dee' at 's3'"), std::string::npos)
          << reading << "\n" << Describe(before);
    }
    // This reading is dee's first login. It returns 25 although no import was ever run for her, so
    // the value can come only from the site's defaults; the `dump` and `history` below then look
    // at what the login stored.
    EXPECT_EQ(Value(newcomer, "Video.PreviewWndSplitNum"), "25\n");
    const ToolResult first = For(newcomer, {"dump"});
    EXPECT_NE(first.out.find("\"DefaultVersion\" : 3"), std::string::npos) << Describe(first);
    const ToolResult history = For(newcomer, {"history"});
    EXPECT_NE(history.out.find("(first revision)"), std::string::npos) << Describe(history);
    // The first line break is also the last character, so the output is exactly one line. For
    // "abc\n" the position is 3 and the size 4, which fits; a second line would put the first
    // break earlier.
    EXPECT_EQ(history.out.find('\n'), history.out.size() - 1) << "one revision: " << history.out;

    // The value 36 has not been used so far, so it would show up in the readings below if one of
    // the refused imports were taken.
    const std::string older =
        this->scratch.Write("older.json", "{\"RealMonitorInfo\": {\"PreviewWndSplitNum\": 36}}");
    // Version 3 equals the stored one and version 2 lies below it. Both count as not newer, so the
    // site's defaults and ann's settings are kept in both rounds.
    for (const char* version : {"3", "2"}) {
      const ToolResult again =
          Every({"import-default", older, "--version", version, "--check", "--all-users"});
      EXPECT_EQ(again.out.rfind("kept the site's defaults (not older than version " +
                                    std::string(version) + ")\nann s1\nimported defaults version " +
                                    version + "; kept the stored settings of user 'ann'",
                                0),
                0u)
          << Describe(again);
      // bob's document is still older than the version, and still refused.
      EXPECT_EQ(again.status, 1) << Describe(again);
      EXPECT_NE(again.err.find("did not succeed (said above): user 'bob' at 's1'; the others'"),
                std::string::npos)
          << Describe(again);
    }
    // Ann stands for those who took the import, dee for a newcomer who already logged in, and eve
    // for one whose first login happens only now. Eve's 25 shows that the site's defaults
    // themselves were not replaced by 36.
    EXPECT_EQ(Value(kSorted[0], "Video.PreviewWndSplitNum"), "25\n");
    EXPECT_EQ(Value(newcomer, "Video.PreviewWndSplitNum"), "25\n");
    EXPECT_EQ(Value(Key{"eve", "s3"}, "Video.PreviewWndSplitNum"), "25\n");

    // Standard input cannot be relied on to be read again for a second user, so the command
    // refuses it as a usage error, status 2, even with a version newer than the stored one.
    const ToolResult piped = Every({"import-default", "-", "--version", "9", "--all-users"});
    EXPECT_EQ(piped.status, 2) << Describe(piped);
    EXPECT_NE(piped.err.find("import-default --all-users reads FILE for every user; it takes a "
                             "file, not - (standard input)"),
              std::string::npos)
        << Describe(piped);
  }
};

// Runs the shared checks on the SQLite file in the data directory.
class AllUsersOnFile : public AllUsers<ToolFixture> {
 protected:
  std::vector<std::string> StoreOptions() const override {
    return {"--data-dir", dataDir, "--workstation", workstation};
  }
  // The database refuses every change of bob's settings, with the words
  // "bob is kept as he is".
  void RefuseBobsWrites() {
    // ExecSql returns the error text, so an empty string means success. The trigger fires on
    // updates only: inserts still work, as a newcomer's first login needs. RAISE(ABORT) fails the
    // statement, undoes what it did and hands its message to the program, where the tests look for
    // it. Install it after StoreThree, so that bob's 4 is already in place.
    ASSERT_EQ(ExecSql(Database(),
                      "CREATE TRIGGER refuse_bob BEFORE UPDATE ON local_config"
                      " WHEN NEW.key_first = 'bob'"
                      " BEGIN SELECT RAISE(ABORT, 'bob is kept as he is'); END;"),
              "");
  }
};

// Runs the same checks on a PostgreSQL database, named by --db; the data directory is still passed
// beside it.
class AllUsersOnPostgres : public AllUsers<PostgresToolFixture> {
 protected:
  std::vector<std::string> StoreOptions() const override {
    return {"--db", Uri(), "--data-dir", dataDir, "--workstation", workstation};
  }
  // The database refuses every change of bob's settings, with the words
  // "bob is kept as he is".
  void RefuseBobsWrites() {
    SqlSession session(Uri());
    // The function has to exist before the trigger that names it. RETURN NEW lets the updates of
    // other users through unchanged; in a BEFORE row trigger, returning null would silently skip
    // them. As on the file, only updates are refused and inserts pass.
    ASSERT_TRUE(session.Run(
        "CREATE FUNCTION refuse_bob() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF NEW.key_first = 'bob' THEN RAISE EXCEPTION 'bob is kept as he is'; END IF;"
        " RETURN NEW; END $$;"
        "CREATE TRIGGER refuse_bob BEFORE UPDATE ON local_config"
        " FOR EACH ROW EXECUTE FUNCTION refuse_bob();"))
        << session.Error();
  }
};

TEST_F(AllUsersOnFile, UsersListsEveryKeySortedAndGetPrintsEachValue) {
  // The helper's own assertions leave only the helper, so the wrapper is needed to stop the test
  // when the three keys were not stored. Without it the later checks would fail for reasons that
  // have nothing to do with them.
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  ExpectUsersAsHistorySaysThem();
  ExpectGetPrintsUserServerValue();
  // Empties the table but leaves the store itself in place, so the next check sees a database that
  // exists and has no keys.
  ASSERT_EQ(ExecSql(Database(), "DELETE FROM local_config"), "");
  ExpectNothingForNobody();
}

TEST_F(AllUsersOnPostgres, UsersListsEveryKeySortedAndGetPrintsEachValue) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  ExpectUsersAsHistorySaysThem();
  ExpectGetPrintsUserServerValue();
  SqlSession session(Uri());
  ASSERT_TRUE(session.Run("DELETE FROM local_config")) << session.Error();
  ExpectNothingForNobody();
}

TEST_F(AllUsersOnFile, SetChangesEachUserWhollyOrNotAtAll) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  // The order matters: the refusal is set up only after all three users have their values, so that
  // it strikes the command under test and not the preparation.
  ASSERT_NO_FATAL_FAILURE(RefuseBobsWrites());
  ExpectSetKeepsTheOthersWhenOneIsRefused("bob is kept as he is");
}

TEST_F(AllUsersOnPostgres, SetChangesEachUserWhollyOrNotAtAll) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  ASSERT_NO_FATAL_FAILURE(RefuseBobsWrites());
  ExpectSetKeepsTheOthersWhenOneIsRefused("bob is kept as he is");
}

// Each block is the one-user command's own output, under 'USER SERVER'.
TEST_F(AllUsersOnFile, ImportDefaultGivesEveryUserAndEveryNewcomerTheSiteDefaults) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  ASSERT_NO_FATAL_FAILURE(RefuseBobsWrites());
  ExpectImportDefaultGivesEveryoneTheDefaults("bob is kept as he is");
}

TEST_F(AllUsersOnPostgres, ImportDefaultGivesEveryUserAndEveryNewcomerTheSiteDefaults) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  ASSERT_NO_FATAL_FAILURE(RefuseBobsWrites());
  ExpectImportDefaultGivesEveryoneTheDefaults("bob is kept as he is");
}

TEST_F(AllUsersOnFile, ListCheckAndDiffPrintABlockPerUser) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  for (const auto& arguments : {std::vector<std::string>{"list", "Video"},
                                std::vector<std::string>{"check"},
                                std::vector<std::string>{"diff"},
                                std::vector<std::string>{"diff", "1"}}) {
    // Two of the cases are `diff`, so the number of arguments is added to tell them apart in a
    // failure message.
    SCOPED_TRACE(arguments[0] + " " + std::to_string(arguments.size()));
    std::string expected;
    int status = 0;
    for (const Key& key : kSorted) {
      // Each block is taken from the one-user command itself, so the test holds whatever wording
      // that command uses. The expected status is the highest of the three: with 0, 1 and 0 the
      // run for all users must end with 1.
      const ToolResult one = For(key, arguments);
      status = std::max(status, one.status);
      expected += key.user + " " + key.server + "\n" + one.out;
    }
    std::vector<std::string> every = arguments;
    // The option goes right after the command's name: "diff", "1" becomes "diff", "--all-users",
    // "1".
    every.insert(every.begin() + 1, "--all-users");
    const ToolResult all = Every(every);
    EXPECT_EQ(all.out, expected);
    EXPECT_EQ(all.status, status) << Describe(all);
  }
  // ann's diff names her last change; bob's first revision has none before it.
  const ToolResult diff = Every({"diff", "--all-users"});
  // Bob and cyd have headings with nothing beneath them, because the missing earlier revision is
  // told in the error output and not among the differences.
  EXPECT_EQ(diff.out.rfind("ann s1\nVideo.PreviewWndSplitNum 6 -> 4\nbob s1\ncyd s2\n", 0), 0u)
      << Describe(diff);
  EXPECT_NE(diff.err.find("user 'bob' at 's1' have no revision before the current one"),
            std::string::npos)
      << Describe(diff);
}

TEST_F(AllUsersOnFile, ResetPutsEveryUserBackToTheDefaults) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  const ToolResult reset = Every({"reset", "--all-users"});
  EXPECT_EQ(reset.status, 0) << Describe(reset);
  std::string expected;
  for (const Key& key : kSorted) {
    expected += key.user + " " + key.server + "\nreset the settings of user '" + key.user +
                "' at '" + key.server + "' to the built-in defaults\n";
  }
  EXPECT_EQ(reset.out, expected);
  // This has to run before the next line. Reading the value of nobody at s9 stores that key, and a
  // listing made afterwards would have a fourth line. The value read keeps its line break, which
  // is why the expected text below adds none.
  const ToolResult get = Every({"get", "--all-users", "Video.PreviewWndSplitNum"});
  const std::string defaults = Value(Key{"nobody", "s9"}, "Video.PreviewWndSplitNum");
  EXPECT_EQ(get.out, "ann s1 " + defaults + "bob s1 " + defaults + "cyd s2 " + defaults)
      << "nobody's first login stored a fourth key after the listing";
}

TEST_F(AllUsersOnFile, AllUsersWithAUserOrOnAnotherCommandIsAUsageError) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  // The database file is kept byte for byte, to show at the end that the refused commands did not
  // write to it.
  const std::string before = ReadFile(Database());
  // The first two cases put the clashing option before the command, the next two use commands that
  // do not take --all-users, and the last gives `check` a file that it cannot combine with the
  // option.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--user", "ann", "get", "--all-users", "Video.PreviewWndSplitNum"},
       "--all-users runs for every stored user and server; it takes no --user"},
      {{"--server", "s1", "reset", "--all-users"},
       "--all-users runs for every stored user and server; it takes no --server"},
      {{"show", "--all-users"},
       "option --all-users belongs to get, set, list, reset, import-default, check, diff only"},
      {{"users", "--all-users"},
       "option --all-users belongs to get, set, list, reset, import-default, check, diff only"},
      {{"check", "--all-users", "file.json"},
       "check --all-users checks the stored documents; it takes no FILE"},
  };
  for (const auto& given : cases) {
    const ToolResult result = Every(given.arguments);
    EXPECT_EQ(result.status, 2) << Describe(result);
    // The program's name before the message and the line break after it make sure that the message
    // ends its line, with nothing added.
    EXPECT_NE(result.err.find(std::string("localconfig: ") + given.message + "\n"),
              std::string::npos)
        << Describe(result);
    EXPECT_EQ(result.out, "");
  }
  // Compared inside EXPECT_TRUE so that a failure prints the sentence and not the contents of two
  // binary files.
  EXPECT_TRUE(ReadFile(Database()) == before) << "a usage error touches nothing";
}

// SIGTERM to the tool while a user's run waits for the run's lock: the
// run in progress ends, no later user's run starts, nothing is changed, and
// the tool ends as the signal's, within a few seconds.
TEST_F(AllUsersOnFile, ATerminationSignalEndsTheLoopAndTheRunInProgress) {
  ASSERT_NO_FATAL_FAILURE(StoreThree());
  // The test takes the lock that a writing run waits for, in a file beside the database. O_CLOEXEC
  // matters: a flock lock belongs to the open file description, so a descriptor inherited by a
  // started program would keep the lock alive there as well.
  const int lock = ::open((Database() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::vector<std::string> arguments = StoreOptions();
  arguments.insert(arguments.end(), {"set", "--all-users", "Video.PreviewWndSplitNum=16"});
  ToolProcess waiting(arguments, io);
  // Gives the tool time to reach the lock. The check that follows makes sure that it is still
  // running, so that the signal meets a waiting run and not a finished one.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_FALSE(waiting.Exited()) << "the first user's run waits for the lock";
  const auto sent = std::chrono::steady_clock::now();
  waiting.Kill(SIGTERM);
  // Waits for the tool's end while the lock is still held. If the lock were released first, ann's
  // run could get it and store 16 before it stopped.
  const ToolResult result = waiting.Finish();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  ::close(lock);
  // The shell's convention for an end by signal: 128 plus the signal's number, which for SIGTERM
  // is 15, so 143.
  EXPECT_EQ(result.status, 128 + SIGTERM) << Describe(result);
  // Ann's heading is printed when her run begins, and the absence of bob's shows that the loop did
  // not move on.
  EXPECT_EQ(result.out, "ann s1\n") << "no run after the one stopped";
  const ToolResult get = Every({"get", "--all-users", "Video.PreviewWndSplitNum"});
  EXPECT_EQ(get.out, "ann s1 4\nbob s1 4\ncyd s2 9\n");
}

}  // namespace
