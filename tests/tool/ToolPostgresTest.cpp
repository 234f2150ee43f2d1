// The tool on a PostgreSQL database that the workstations of a site share:
// every command behaves as on a SQLite file, runs on several workstations at
// once keep every change, and a server that cannot serve is told plainly
// within a bounded time, its password never shown.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "tool/PostgresToolFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using ToolOnPostgres = PostgresToolFixture;

// The same session on a SQLite file and on the database, run for run: the
// same exit status and the same output, the data directory's name aside.
TEST_F(ToolOnPostgres, EveryCommandAnswersAsOnASqliteFile) {
  const std::string defaults = scratch.Write("defaults.json", "{\"TvWall\": {\"StayTime\": 77}}");
  const std::string legacy = scratch.Write(
      "legacy.xml",
      "<?xml version=\"1.0\"?>\n<RealMonitorInfo>\n\t<PreviewWndSplitNum>25</PreviewWndSplitNum>\n"
      "</RealMonitorInfo>\n");
  // Order matters: each command runs on what the ones before it left behind. PreviewWndSplitNum,
  // for instance, is set to 9, set to 9 again, loaded as 25 from the legacy file and then reset,
  // with a get after the load and another after the reset. The session also gives an unknown
  // field, a value that is no number and a scope called "sometimes", so messages on stderr are
  // compared as well as results.
  const std::vector<std::vector<std::string>> session = {
      {"get", "Video.PreviewWndSplitNum"},
      {"set", "Video.PreviewWndSplitNum=9", "General.CPUOccupy=70", "TvWall.StayTime=30"},
      {"set", "Video.PreviewWndSplitNum=9"},
      {"get", "General.CPUOccupy"},
      {"list", "Video"},
      {"show"},
      {"export"},
      {"dump"},
      {"import-default", defaults, "--version", "3", "--check"},
      {"get", "TvWall.StayTime"},
      {"load", legacy},
      {"get", "Video.PreviewWndSplitNum"},
      {"reset"},
      {"get", "Video.PreviewWndSplitNum"},
      {"get", "Video.NoSuchField"},
      {"set", "Video.PreviewWndSplitNum=nine"},
      {"alarm-types"},
      {"scope"},
      {"scope", "TvWall.StayTime=workstation", "FileStorage.strPath=roaming"},
      {"scope", "TvWall.StayTime=sometimes"},
      {"set", "TvWall.StayTime=12"},
      {"list", "TvWall"},
      {"scope"},
  };
  // The SQLite side gets a data directory of its own, so the two stores share no state and each
  // sees the session exactly once.
  const std::string sqliteDir = scratch.File("sqlite-workstation");
  for (const auto& command : session) {
    std::vector<std::string> onFile = {"--data-dir", sqliteDir, "--user",        user,
                                       "--server",   server,    "--workstation", workstation};
    onFile.insert(onFile.end(), command.begin(), command.end());
    ToolResult expected = RunTool(onFile, io);
    ToolResult got = OnDb(command);
    // The pointers let one loop rewrite all four texts in place. The pattern matches either
    // directory, so a path printed by either run becomes DATA before the comparison.
    for (ToolResult* result : {&expected, &got}) {
      for (std::string* text : {&result->out, &result->err}) {
        *text = std::regex_replace(*text, std::regex(sqliteDir + "|" + dataDir), "DATA");
      }
    }
    EXPECT_EQ(got.status, expected.status) << command[0] << "\n" << Describe(got);
    EXPECT_EQ(got.out, expected.out) << command[0];
    EXPECT_EQ(got.err, expected.err) << command[0];
  }
  // The loop keeps the document of the last row; with no row at all onFile stays empty.
  std::string onFile;
  for (const StoredRow& row : StoredRows(sqliteDir + "/localconfig.db")) onFile = row.document;
  // The directories are masked here too, because a path kept inside the document differs between
  // the two sides.
  EXPECT_EQ(std::regex_replace(RawStoredText(), std::regex(dataDir), "DATA"),
            std::regex_replace(onFile, std::regex(sqliteDir), "DATA"))
      << "both hold the same document";
}

TEST_F(ToolOnPostgres, LocalconfigDbNamesTheStoreUnlessDbIsGiven) {
  ToolLaunch environment;
  environment.environment = {{"LOCALCONFIG_DB", Uri()}};
  ToolResult result = Tool({"set", "TvWall.StayTime=41"}, environment);
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(StoredJson()["TvWall"]["StayTime"].asInt(), 41);
  // This has to be checked before the next run, which names the SQLite file with --db and so
  // creates it.
  EXPECT_FALSE(std::filesystem::exists(Database())) << "no SQLite file was made";

  result = Tool({"--db", Database(), "set", "TvWall.StayTime=42"}, environment);
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(StoredDocument()["TvWall"]["StayTime"].asInt(), 42) << "--db wins";
  // The database still holding 41 shows that the second run wrote to the file alone and not to
  // both stores.
  EXPECT_EQ(StoredJson()["TvWall"]["StayTime"].asInt(), 41);
}

// Two workstations, four processes each, every process setting a field of
// its own 25 times in a row, all at once, for one user: every last value is
// kept, and every run stored exactly once.
TEST_F(ToolOnPostgres, RunsOnTwoWorkstationsAtOnceKeepEveryChange) {
  // Eight fields stand for the eight processes, one each, so 8 x 25 = 200 sets compete for the
  // same user's settings. A set that wrote back a stale copy of the document would undo another
  // process's field, and that field's last value would then be missing at the end.
  ExpectRacingSetsKeepEveryChange(
      {"Video.PreviewWndSplitNum", "Video.PlaybackWndSplitNum", "General.CPUOccupy",
       "General.CheckTime", "TvWall.StayTime", "Key.PCShortcutKey", "FileStorage.RecMaxSize",
       "Alarm.MapFlashDurationTime"},
      25, [this](const std::vector<std::string>& command, const std::string& workstation) {
        // The helper chooses the workstation for each run; passing it on is what makes the runs
        // come from two workstations.
        return OnDatabase(command, workstation);
      });
}

// A listening socket that takes connections and never answers.
class SilentListener {
 public:
  // SOCK_CLOEXEC keeps the tool processes started by the test from inheriting the listening
  // socket.
  SilentListener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, so the kernel picks a free one and getsockname reads it
    // back. Nothing ever calls accept: the kernel completes the connection from the backlog, so a
    // client connects and then waits for a reply that does not come. If any of the three calls
    // fails, m_port stays 0.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_fd, 16) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~SilentListener() { ::close(m_fd); }
  int Port() const { return m_port; }

 private:
  int m_fd;
  int m_port = 0;
};

// Each fault ends the run with status 1 and a message naming the server and
// the reason, soon, storing nothing; no password shows in the message or
// the log.
TEST_F(ToolOnPostgres, AServerThatCannotServeIsToldPlainlyAndSoon) {
  const std::string password = "S3cret-pw";
  // The role exists with another password than the one the cases use, so the server refuses the
  // credentials and not an unknown role.
  ASSERT_TRUE(postgres.CreateRole(database, "operator", "right-pw", true));
  ScratchDirectory noServer;
  SilentListener silent;
  // Port 0 means that the listener could not be set up, and the case of the silent server would
  // then prove nothing.
  ASSERT_NE(silent.Port(), 0);
  // This session stays open across the cases because a table lock lasts only as long as the
  // transaction that took it.
  SqlSession locker(Uri());
  {
    // Tables made, then locked by another session for the timeout case.
    ASSERT_EQ(OnDb({"get", "Video.PreviewWndSplitNum"}).status, 0);
  }
  // The snapshot is taken after the get that makes the tables, so any later difference comes from
  // one of the failing runs.
  const std::string stored = StoredText();
  const std::string socketDir = postgres.SocketDirectory();
  // Every URI carries the same password, so each case can also check that it does not leak. The
  // first names no port, hence the default 5432 in its message. In the last, %20 and %3D are an
  // encoded space and equals sign: the session runs with "-c statement_timeout=300", which is 300
  // ms.
  const struct {
    const char* what;
    std::string uri;
    std::vector<std::string> named;
    const char* reason;
    bool lockTable;
  } cases[] = {
      {"no server at the socket",
       "postgresql://operator:" + password + "@/" + database + "?host=" + noServer.Path().string(),
       {"host '" + noServer.Path().string() + "'", "port 5432", "database '" + database + "'"},
       "No such file or directory",
       false},
      {"refused credentials",
       postgres.Uri(database, "operator", password),
       {"host '" + socketDir + "'", "database '" + database + "'"},
       "password authentication failed",
       false},
      {"a missing database",
       postgres.Uri("no_such_database") + "&password=" + password,
       {"database 'no_such_database'"},
       "does not exist",
       false},
      {"a server that never answers",
       "postgresql://operator:" + password + "@127.0.0.1:" + std::to_string(silent.Port()) + "/" +
           database + "?connect_timeout=2",
       {"host '127.0.0.1'", "port " + std::to_string(silent.Port())},
       "no answer within 2 s",
       false},
      {"a statement that times out",
       Uri() + "&password=" + password + "&options=-c%20statement_timeout%3D300",
       {"host '" + socketDir + "'", "database '" + database + "'"},
       "statement timeout",
       true},
  };
  for (const auto& c : cases) {
    if (c.lockTable) {
      // ACCESS EXCLUSIVE conflicts even with the lock of a plain SELECT, so get and dump are held
      // up until the statement timeout just as set is.
      ASSERT_TRUE(locker.Run("BEGIN; LOCK TABLE local_config IN ACCESS EXCLUSIVE MODE"))
          << locker.Error();
    }
    // One command that writes and two that read, since each must report the fault in the same way.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"set", "TvWall.StayTime=99"},
          std::vector<std::string>{"get", "TvWall.StayTime"}, std::vector<std::string>{"dump"}}) {
      std::vector<std::string> arguments = {"--db", c.uri};
      arguments.insert(arguments.end(), command.begin(), command.end());
      const auto started = Clock::now();
      const ToolResult result = Tool(arguments);
      const auto took = Clock::now() - started;
      EXPECT_EQ(result.status, 1) << c.what << " " << command[0] << "\n" << Describe(result);
      // The limit is far above the 2 s and 300 ms timeouts in the cases, so a slow machine passes
      // while a run that hangs for long does not.
      EXPECT_LT(took, std::chrono::seconds(20)) << c.what << " " << command[0];
      EXPECT_TRUE(Contains(result.err, c.reason)) << c.what << " " << command[0] << "\n"
                                                  << result.err;
      for (const std::string& named : c.named) {
        EXPECT_TRUE(Contains(result.err, named)) << c.what << " names " << named << "\n"
                                                 << result.err;
      }
      EXPECT_FALSE(Contains(result.err, password)) << c.what << " shows the password\n"
                                                   << result.err;
    }
    // The lock has to go before the stored text is read, or a read from another session would wait
    // on it.
    if (c.lockTable) locker.Run("COMMIT");
    EXPECT_EQ(StoredText(), stored) << c.what << " changed what is stored";
  }
  // One look at the end covers the log lines of all the runs above.
  EXPECT_FALSE(Contains(ReadFile(dataDir + "/localconfig.log"), password));
}

// The server stopped and started again while runs of four processes go on:
// runs fail while it is down, saying why, none hangs, nothing of a failed run
// is stored, and runs work again once it is back.
TEST(ToolOnARestartedServer, RunsFailPlainlyWhileItIsDownAndWorkOnceItIsBack) {
  // The test stops its server, so it starts one of its own and leaves the server shared by the
  // other tests alone. It is a plain TEST for that reason and makes its directories itself.
  PrivateServer own;
  ASSERT_TRUE(own.Ready()) << own.Error();
  const std::string database = own.CreateDatabase();
  ASSERT_FALSE(database.empty()) << own.Error();
  ScratchDirectory scratch;
  const std::string io = scratch.File("io");
  std::filesystem::create_directories(io);
  const std::string uri = own.Uri(database);
  const char* fields[] = {"Video.PreviewWndSplitNum", "General.CPUOccupy", "TvWall.StayTime",
                          "Key.PCShortcutKey"};
  // Each process has its own data directory, ws0 to ws3, but all share one user and server name,
  // so they all change the same settings.
  const auto arguments = [&](int p, const std::vector<std::string>& command) {
    std::vector<std::string> all = {
        "--db",   uri,      "--data-dir", scratch.File("ws" + std::to_string(p)),
        "--user", "roamer", "--server",   "site"};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  };
  // This run makes the tables before the threads start, so the race below is about storing values
  // only.
  ASSERT_EQ(RunTool(arguments(0, {"get", fields[0]}), io).status, 0);

  struct Outcome {
    int value;
    ToolResult result;
    std::chrono::nanoseconds took;
  };
  // Sized before the threads start, and each thread appends only to its own outcomes[p], so no
  // lock is needed; the main thread reads them after the joins.
  std::vector<std::vector<Outcome>> outcomes(4);
  std::atomic<int> successesBefore{0};
  std::atomic<bool> restarted{false};
  std::vector<std::thread> processes;
  for (int p = 0; p < 4; ++p) {
    processes.emplace_back([&, p] {
      int successesAfter = 0;
      // A process goes on until three runs begun after the restart have worked, with 400 runs as
      // the upper bound.
      for (int i = 1; i <= 400 && successesAfter < 3; ++i) {
        // Read before the run starts, so a run that was under way during the restart does not
        // count as one made after it.
        const bool afterRestart = restarted.load();
        const auto started = Clock::now();
        // Values never repeat across processes, as i stays below 1000: the third run of process 2
        // stores 2003. The value read back at the end therefore identifies the run that wrote it.
        Outcome outcome{1000 * p + i,
                        RunTool(arguments(p, {"set", std::string(fields[p]) + "=" +
                                                         std::to_string(1000 * p + i)}),
                                io),
                        {}};
        outcome.took = Clock::now() - started;
        if (outcome.result.status == 0 && afterRestart) ++successesAfter;
        if (outcome.result.status == 0 && !afterRestart) ++successesBefore;
        outcomes[p].push_back(outcome);
      }
    });
  }
  while (successesBefore.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // At least eight runs have worked by now, so the server goes down while the processes are busy.
  ASSERT_TRUE(own.Stop()) << own.Error();
  // The pause keeps the server down long enough for some runs to meet it stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(own.Start()) << own.Error();
  // Set only once the server has started; from here on successes count towards the three that end
  // each process.
  restarted = true;
  for (std::thread& process : processes) process.join();

  int failed = 0;
  for (int p = 0; p < 4; ++p) {
    int lastStored = -1;
    std::vector<int> unsure;  // failed after the last success: the server may have kept one
    for (const Outcome& outcome : outcomes[p]) {
      EXPECT_LT(outcome.took, std::chrono::seconds(30)) << "a run took too long";
      if (outcome.result.status == 0) {
        lastStored = outcome.value;
        // A later success overwrites the field, so whether an earlier failed run was stored no
        // longer matters.
        unsure.clear();
        continue;
      }
      ++failed;
      EXPECT_EQ(outcome.result.status, 1) << Describe(outcome.result);
      EXPECT_TRUE(Contains(outcome.result.err, "host '" + own.SocketDirectory() + "'"))
          << Describe(outcome.result);
      EXPECT_TRUE(Contains(outcome.result.err, "database '" + database + "'"))
          << Describe(outcome.result);
      unsure.push_back(outcome.value);
    }
    // Stored values start at 1, so -1 can only mean that no run succeeded.
    ASSERT_NE(lastStored, -1) << "no run of process " << p << " worked";
    // A process that ends by its three successes ends on a working run. Anything left here means
    // it used up its 400 runs, and the last success might not be the value stored.
    EXPECT_TRUE(unsure.empty()) << "the last run of each process worked after the restart";
    const ToolResult read = RunTool(arguments(p, {"get", fields[p]}), io);
    // If the last success of process 1 wrote 1057, the get must print 1057.
    EXPECT_EQ(read.out, std::to_string(lastStored) + "\n") << fields[p];
  }
  // Without a failed run the checks on failure messages above would have passed without testing
  // anything.
  EXPECT_GT(failed, 0) << "no run met the stopped server";
}

}  // namespace

namespace {

// PostgreSQL text is UTF-8: a user or server name that is not is refused
// before anything is done, naming the option, and is not repeated.
TEST_F(ToolOnPostgres, ANameThatIsNotUtf8IsRefusedBeforeTheRunNamingItsOption) {
  ASSERT_EQ(OnDb({"set", "Video.PreviewWndSplitNum=9"}).status, 0);
  const std::string stored = StoredText();
  const struct {
    const char* option;
    std::string name;
  } cases[] = {
      {"--user", "\xff\xfe"},
      {"--user", "caf\xc3"},            // cut short
      {"--server", "\xed\xa0\x80"},     // a surrogate
      {"--server", "\xc0\xaf" "srv"},   // overlong
  };
  for (const auto& c : cases) {
    for (const char* command : {"get", "set"}) {
      // The arguments are built by hand so that the option under test is given just once, with the
      // other name option left out.
      std::vector<std::string> arguments = {"--db", Uri(), "--data-dir", dataDir,
                                            c.option, c.name, command};
      arguments.push_back(std::string(command) == "get" ? "Video.PreviewWndSplitNum"
                                                        : "Video.PreviewWndSplitNum=4");
      const ToolResult result = RunTool(arguments, io);
      EXPECT_EQ(result.status, 1) << c.option << " " << command << "\n" << Describe(result);
      EXPECT_NE(result.err.find(std::string(c.option) + " is not valid UTF-8 text"),
                std::string::npos)
          << Describe(result);
      // The message names the option only, so the malformed bytes do not reach the terminal.
      EXPECT_EQ(result.err.find(c.name), std::string::npos) << "the name is not repeated";
    }
  }
  EXPECT_EQ(StoredText(), stored);
  // The one row is from the valid set at the start; a second would mean that a refused run had
  // stored something under its name.
  EXPECT_EQ(SqlSession(Uri()).Value("SELECT count(*) FROM local_config"), "1");
}

}  // namespace
