// A password never stays where others can read it: not on the tool's
// command line while it runs, not in a message about a --db that names no
// store, and the files of a user's settings are the owner's alone.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "FileModes.h"
#include "tool/PostgresToolFixture.h"

namespace {

namespace fs = std::filesystem;

const char kWarning[] =
    "localconfig: a password on the command line can be read by every user of this machine; "
    "put it in ~/.pgpass or a service file\n";
const char kRefusal[] = "is neither a SQLite file path nor a well-formed postgresql:// URI";

std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The arguments of a running process as other users read them.
std::vector<std::string> CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::string current;
  for (const char c : bytes) {
    if (c != '\0') {
      current += c;
    } else if (!current.empty()) {
      arguments.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) arguments.push_back(current);
  return arguments;
}

using ToolSecrets = ToolFixture;

// A --db (or $LOCALCONFIG_DB) that names no store is refused before
// anything is made, and its text is shown nowhere: each of these forms
// holds a password that a message, or a file of that name, would show.
TEST_F(ToolSecrets, ATextThatNamesNoStoreIsRefusedWithoutBeingShown) {
  const std::string folder = scratch.File("cwd");
  fs::create_directories(folder);
  const char* const texts[] = {
      "postgresql:lc:S3cret@x",
      "postgresql:/lc:S3cret@db/site",
      "POSTGRESQL://lc:S3cret@db/site",
      "Postgres://lc:S3cret@db/site",
      "mysql://lc:S3cret@db/site",
      " postgresql://lc:S3cret@/site",
      "postgresql://lc:S3cret@/site ",
      "x password=S3cret",
      "host=db user=lc password=S3cret",
      "lc:S3cret@x",
      "lc:S3cret@x/site.db",
      // Well-formed only at first sight: libpq does not take these.
      "postgresql://lc:S3cret@[::1/site",
      "postgresql://lc:S3c%zzret@db/site",
      "postgresql://lc:S3cret@db/site?sslmode",
      "postgresql://lc:S3cret@db/site?nosuch=1",
      "postgresql://lc:S3c@ret@db/site",
      "postgresql:///site?password=S3c%00ret",
  };
  for (const std::string text : texts) {
    for (const bool fromEnvironment : {false, true}) {
      std::vector<std::string> arguments = {"set", "Video.PreviewWndSplitNum=10"};
      if (!fromEnvironment) arguments.insert(arguments.begin(), {"--db", text});
      ToolLaunch launch{{}, "", folder, false, 0, ""};
      if (fromEnvironment) launch.environment["LOCALCONFIG_DB"] = text;
      const ToolResult result = Tool(arguments, launch);
      const std::string what = text + (fromEnvironment ? " in LOCALCONFIG_DB" : " as --db");
      EXPECT_EQ(result.status, 1) << what << "\n" << Describe(result);
      EXPECT_NE(result.err.find(std::string(fromEnvironment ? "LOCALCONFIG_DB " : "--db ") +
                                kRefusal),
                std::string::npos)
          << what << "\n" << Describe(result);
      for (const std::string& output : {result.out, result.err}) {
        for (const std::string& secret : {text, std::string("S3c"), std::string("ret@")}) {
          EXPECT_EQ(output.find(secret), std::string::npos)
              << what << ": '" << secret << "' shown\n" << Describe(result);
        }
      }
      EXPECT_TRUE(Listing(folder).empty()) << what << ": nothing made here";
      EXPECT_FALSE(fs::exists(dataDir)) << what << ": no data directory";
    }
  }
}

// What the tool makes is its owner's alone whatever the umask; a file that
// is there keeps its mode.
TEST_F(ToolSecrets, TheFilesAndFoldersOfARunAreTheOwnersAlone) {
  for (const mode_t mask : {022, 000}) {
    const std::string home = scratch.File("home-" + std::to_string(mask));
    const std::string data = home + "/share/localconfig";
    const Umask umask(mask);
    const ToolResult set = Tool({"--data-dir", data, "set", "Video.PreviewWndSplitNum=10"});
    ASSERT_EQ(set.status, 0) << Describe(set);
    const std::string exported = scratch.File("export-" + std::to_string(mask) + ".json");
    ASSERT_EQ(Tool({"--data-dir", data, "dump", exported}).status, 0);
    // A monitor keeps the database open, with its -wal and -shm files.
    ToolProcess monitor(WithCommonOptions({"--data-dir", data, "monitor"}), io);
    ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of"))
        << ReadFile(monitor.ErrPath());
    for (const std::string& folder : {home + "/share", data, data + "/Record", data + "/Picture"}) {
      EXPECT_EQ(ModeOf(folder), 0700u) << folder << " under umask " << mask;
    }
    for (const std::string& file :
         {data + "/localconfig.db", data + "/localconfig.db-wal", data + "/localconfig.db-shm",
          data + "/localconfig.db.lock", data + "/localconfig.log", data + "/AlarmTypeInfo.xml",
          exported}) {
      EXPECT_EQ(ModeOf(file), 0600u) << file << " under umask " << mask;
    }
    monitor.Kill(SIGTERM);
    EXPECT_EQ(monitor.Finish().status, 0);
  }
  const Umask umask(000);
  fs::create_directories(dataDir);
  const std::string log = scratch.Write("shared.log", "");
  ::chmod(log.c_str(), 0644);
  ::chmod(dataDir.c_str(), 0755);
  ASSERT_EQ(Tool({"--log", log, "set", "Video.PreviewWndSplitNum=10"}).status, 0);
  EXPECT_EQ(ModeOf(log), 0644u);
  EXPECT_EQ(ModeOf(dataDir), 0755u);
  EXPECT_EQ(ModeOf(Database()), 0600u);
}

class ToolSecretsOnPostgres : public PostgresToolFixture {
 protected:
  void SetUp() override {
    PostgresToolFixture::SetUp();
    if (HasFatalFailure()) return;
    // Roles are the server's, which the tests of a process share.
    role = "keeper_" + database;
    ASSERT_TRUE(postgres.CreateRole(database, role, kPassword, true)) << postgres.Error();
  }

  std::string role;
  static constexpr const char* kPassword = "Kee9-secret";
};

// The password goes from the tool's command line, as other processes read
// it, before it connects; the rest stays readable, the run uses the real
// value, and the warning is said once.
TEST_F(ToolSecretsOnPostgres, APasswordOnTheCommandLineIsWarnedOfAndHiddenFromOthers) {
  const std::string inUser = postgres.Uri(database, role, kPassword);
  const std::string inQuery = postgres.Uri(database, role) + "&password=" + kPassword;
  const struct {
    std::vector<std::string> db;
    std::string shown;
  } cases[] = {
      {{"--db", inUser}, postgres.Uri(database, role, "****")},
      {{"--db=" + inUser}, "--db=" + postgres.Uri(database, role, "****")},
      {{"--db", inQuery}, postgres.Uri(database, role) + "&password=****"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.db;
    arguments.push_back("monitor");
    ToolProcess monitor(WithCommonOptions(arguments), io);
    ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of"))
        << ReadFile(monitor.ErrPath());
    const std::vector<std::string> seen = CommandLineOf(monitor.Pid());
    std::string line;
    for (const std::string& argument : seen) line += argument + " ";
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.shown), seen.end()) << line;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "monitor"), seen.end()) << line;
    EXPECT_NE(std::find(seen.begin(), seen.end(), dataDir), seen.end()) << line;
    // Connected as the role: the real password was used.
    const ToolResult set =
        RunTool(OnDatabase({"set", "Video.PreviewWndSplitNum=7"}, otherDataDir), io);
    ASSERT_EQ(set.status, 0) << Describe(set);
    ASSERT_TRUE(AppearsIn(monitor.OutPath(), set.out)) << ReadFile(monitor.ErrPath());
    monitor.Kill(SIGTERM);
    const ToolResult result = monitor.Finish();
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.err.find(kWarning), 0u) << Describe(result);
    EXPECT_EQ(result.err.find(kWarning, 1), std::string::npos) << "once\n" << Describe(result);
    EXPECT_EQ(result.err.find(kPassword), std::string::npos) << Describe(result);
    ASSERT_EQ(RunTool(OnDatabase({"reset"}, otherDataDir), io).status, 0);
  }
}

// The environment is its owner's alone: a password there is not warned of.
// The workstation's copies, kept for a shared database, are the owner's
// alone whatever the umask.
TEST_F(ToolSecretsOnPostgres, APasswordInTheEnvironmentIsNotWarnedOfAndCopiesArePrivate) {
  const Umask umask(000);
  ToolLaunch launch{{{"LOCALCONFIG_DB", postgres.Uri(database, role, kPassword)}}, "", "", false,
                    0, ""};
  const ToolResult set = Tool({"set", "Video.PreviewWndSplitNum=9"}, launch);
  ASSERT_EQ(set.status, 0) << Describe(set);
  EXPECT_EQ(set.err.find("password"), std::string::npos) << Describe(set);
  const std::string copies = dataDir + "/workstation-copy";
  EXPECT_EQ(ModeOf(copies), 0700u);
  ASSERT_FALSE(Listing(copies).empty());
  for (const std::string& name : Listing(copies)) {
    EXPECT_EQ(ModeOf(copies + "/" + name), 0600u) << name;
    EXPECT_EQ(ReadFile(copies + "/" + name).find(kPassword), std::string::npos) << name;
  }
}

}  // namespace
