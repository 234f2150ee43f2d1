// The two roles of a shared database as the README sets them up: the site
// administrator's, which owns the tables, and the workstations', granted
// what the README's "Setting up the database" grants, read from the README
// itself. Every command of a workstation works for the workstations' role;
// what changes the database for every user is refused it by the server,
// and said so by the tool. On a database secured with `admin secure` each
// operator's role keeps to its own settings.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "tool/PostgresToolFixture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The GRANT statements of the README's section on setting up the database:
// every statement of its fenced blocks that begins with GRANT, as written.
std::vector<std::string> DocumentedGrants() {
  std::ifstream in(LC_README_PATH);
  std::string line;
  bool inSection = false;
  bool fenced = false;
  std::string blocks;
  while (std::getline(in, line)) {
    if (line.rfind("### Setting up the database", 0) == 0) {
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    if (!fenced && (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0)) break;
    if (line.rfind("```", 0) == 0) {
      // A statement ends with its block at the latest.
      if (fenced) blocks += ";\n";
      fenced = !fenced;
      continue;
    }
    if (fenced) blocks += line + "\n";
  }
  std::vector<std::string> grants;
  std::istringstream statements(blocks);
  for (std::string statement; std::getline(statements, statement, ';');) {
    statement = std::regex_replace(statement, std::regex("^\\s+|\\s+$"), "");
    if (statement.rfind("GRANT ", 0) == 0) grants.push_back(statement);
  }
  return grants;
}

// A role of the test's own, made as `createuser --pwprompt` makes one.
void MakeRole(SqlSession& superuser, const std::string& role, const std::string& password,
              const std::string& memberOf = std::string()) {
  const std::string create = superuser.Value(
      memberOf.empty() ? "SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', $1::text, $2::text)"
                       : "SELECT format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', $1::text, "
                         "$2::text, $3::text)",
      memberOf.empty() ? std::vector<std::string>{role, password}
                       : std::vector<std::string>{role, password, memberOf});
  ASSERT_TRUE(superuser.Run(create)) << create << ": " << superuser.Error();
}

// The README's two roles on the fixture's database: the administrator's
// owns the database (`createdb --owner`), the workstations' has nothing yet.
class RolesOnPostgres : public PostgresToolFixture {
 protected:
  void SetUp() override {
    PostgresToolFixture::SetUp();
    if (HasFatalFailure()) return;
    admin = database + "_admin";
    workstations = database + "_ws";
    SqlSession superuser(Uri());
    MakeRole(superuser, admin, kAdminPassword);
    MakeRole(superuser, workstations, kPassword);
    const std::string owner =
        superuser.Value("SELECT format('ALTER DATABASE %I OWNER TO %I', $1::text, $2::text)",
                        {database, admin});
    ASSERT_TRUE(superuser.Run(owner)) << superuser.Error();
  }

  std::string AsAdmin() const { return postgres.Uri(database, admin, kAdminPassword); }
  std::string As(const std::string& role) const {
    return postgres.Uri(database, role, role == admin ? kAdminPassword : kPassword);
  }

  // A run on the database as `role`, for `user` unless empty (the login
  // name then), from the second workstation. The URI, which holds the
  // role's password, comes from the environment, as a site would give it:
  // on the command line the tool warns of the password.
  ToolResult Run(const std::string& role, const std::string& user,
                 const std::vector<std::string>& command) {
    std::vector<std::string> all = {"--data-dir", otherDataDir, "--server", server,
                                    "--workstation", "ws-op"};
    if (!user.empty()) all.insert(all.end(), {"--user", user});
    all.insert(all.end(), command.begin(), command.end());
    return RunTool(all, io, {{"LOCALCONFIG_DB", As(role)}});
  }

  // The README's grants, its role names ours, run by the tables' owner.
  void GrantAsDocumented() {
    const std::vector<std::string> grants = DocumentedGrants();
    ASSERT_GE(grants.size(), 3u) << "the README's grants were not found";
    SqlSession owner(AsAdmin());
    for (std::string grant : grants) {
      grant = std::regex_replace(grant, std::regex("\\blocalconfig_admin\\b"), admin);
      grant = std::regex_replace(grant, std::regex("\\blocalconfig\\b"), workstations);
      ASSERT_TRUE(owner.Run(grant)) << grant << ": " << owner.Error();
    }
  }

  // Each settings table with row-level security on.
  std::string SecuredTables() {
    SqlSession look(Uri());
    look.Run(
        "SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class"
        " WHERE relname LIKE 'local_config%' AND relkind = 'r' AND relrowsecurity");
    return look.Rows().empty() ? std::string() : look.Rows()[0][0];
  }

  static constexpr const char* kAdminPassword = "Adm1n-pw";
  static constexpr const char* kPassword = "Op3rator-pw";
  std::string admin;
  std::string workstations;
};

// The administrator's first run makes the tables, its own; every command of
// an operator's workstation then works with exactly the README's grants, the
// first login and the history's pruning included, and what changes the
// database for every user is the server's to refuse, the tool's to word.
TEST_F(RolesOnPostgres, ARoleWithTheDocumentedGrantsRunsEveryCommandOfAWorkstation) {
  // One revision kept, so that every store prunes.
  ASSERT_EQ(Run(admin, "", {"history", "--keep", "1"}).status, 0);
  EXPECT_EQ(SqlSession(Uri()).Value(
                "SELECT string_agg(DISTINCT tableowner, ' ') FROM pg_tables"
                " WHERE tablename LIKE 'local_config%'"),
            admin);
  GrantAsDocumented();
  const std::string file = scratch.Write("settings.json", "{\"TvWall\": {\"StayTime\": 21}}");
  const std::vector<std::vector<std::string>> commands = {
      {"get", "Video.PreviewWndSplitNum"},
      {"set", "Video.PreviewWndSplitNum=9"},
      {"set", "TvWall.StayTime=33", "FileStorage.strRecPath=" + otherDataDir},
      {"load", file},
      {"reset"},
      {"restore", "PREVIOUS"},
      {"show"},
      {"list", "TvWall"},
      {"history"},
      {"diff"},
      {"dump"},
      {"check"},
      {"scope"},
      {"policy"},
      {"policy", "history"},
      {"status"},
      {"sync"},
      {"monitor", "--count", "1"},
  };
  for (std::vector<std::string> command : commands) {
    if (command[0] == "monitor") {
      ToolProcess monitor({"--db", As(workstations), "--data-dir", otherDataDir, "--user",
                           "newcomer", "--server", server, "--workstation", "ws-op", "monitor",
                           "--count", "1"},
                          io);
      ASSERT_TRUE(AppearsIn(monitor.ErrPath(), "watching the settings of"))
          << ReadFile(monitor.ErrPath());
      ASSERT_EQ(Run(workstations, "newcomer", {"set", "Video.PreviewWndSplitNum=16"}).status, 0);
      const ToolResult seen = monitor.Finish();
      EXPECT_EQ(seen.status, 0) << Describe(seen);
      EXPECT_EQ(seen.out, "Video kind 10\n") << Describe(seen);
      continue;
    }
    if (command.size() > 1 && command[1] == "PREVIOUS") {
      command[1] = std::to_string(
          std::stoll(SqlSession(Uri()).Value("SELECT revision FROM local_config")) - 1);
    }
    const ToolResult result = Run(workstations, "newcomer", command);
    EXPECT_EQ(result.status, 0) << command[0] << "\n" << Describe(result);
    EXPECT_FALSE(Contains(result.err, "permission denied")) << Describe(result);
  }

  // The commands of the site administrator: refused by the server, for
  // want of the grants or of owning the tables, and nothing changes.
  const struct {
    std::vector<std::string> command;
    const char* said;
  } refused[] = {
      {{"history", "--keep", "5"},
       "localconfig: history --keep changes every user's history: it needs the site "
       "administrator's role (permission denied for table local_config_setting)\n"},
      {{"scope", "TvWall.StayTime=workstation"},
       "localconfig: scope changes where every user's fields are kept: it needs the site "
       "administrator's role (permission denied for table local_config_field_scope)\n"},
      {{"scope", "FileStorage.strPath=roaming"},
       "localconfig: scope changes where every user's fields are kept: it needs the site "
       "administrator's role (permission denied for table local_config_field_scope)\n"},
      {{"admin", "secure"},
       "localconfig: admin secure changes which of every user's settings each role may read and "
       "change: it needs the site administrator's role (must be owner of table local_config)\n"},
      {{"policy", "set", "TvWall.StayTime=50"},
       "localconfig: policy set changes the site policy of every user: it needs the site "
       "administrator's role (permission denied for table local_config_policy)\n"},
  };
  const std::string stored = SqlSession(Uri()).Value("SELECT document FROM local_config");
  for (const auto& c : refused) {
    const ToolResult result = Run(workstations, "newcomer", c.command);
    EXPECT_EQ(result.status, 1) << c.command[0] << "\n" << Describe(result);
    EXPECT_EQ(result.err, c.said) << Describe(result);
  }
  SqlSession look(Uri());
  EXPECT_EQ(look.Value("SELECT value FROM local_config_setting WHERE name = 'history_keep'"), "1");
  EXPECT_EQ(look.Value("SELECT document FROM local_config"), stored);
  EXPECT_EQ(Run(workstations, "newcomer", {"scope"}).out,
            "FileStorage.strRecPath\nFileStorage.strPath\n");
  EXPECT_EQ(SecuredTables(), "");

  // The site's defaults likewise: refused to the workstations' role before
  // any user's run; stored by the administrator's, and read by the
  // workstations' role at a newcomer's first login.
  const std::string defaults = scratch.Write("defaults.json", "{\"TvWall\": {\"StayTime\": 44}}");
  const auto everyone = [&](const std::string& role) {
    return RunTool({"--data-dir", otherDataDir, "--workstation", "ws-op", "import-default",
                    defaults, "--version", "7", "--all-users"},
                   io, {{"LOCALCONFIG_DB", As(role)}});
  };
  const ToolResult notStored = everyone(workstations);
  EXPECT_EQ(notStored.status, 1) << Describe(notStored);
  EXPECT_EQ(notStored.err,
            "localconfig: import-default --all-users changes every user's defaults: it needs the "
            "site administrator's role (permission denied for table local_config_site_default)\n");
  EXPECT_EQ(notStored.out, "");
  EXPECT_EQ(look.Value("SELECT count(*) FROM local_config_site_default"), "0");
  const ToolResult siteStored = everyone(admin);
  EXPECT_EQ(siteStored.status, 0) << Describe(siteStored);
  EXPECT_EQ(look.Value("SELECT version FROM local_config_site_default"), "7");
  const ToolResult latecomer = Run(workstations, "latecomer", {"get", "TvWall.StayTime"});
  EXPECT_EQ(latecomer.status, 0) << Describe(latecomer);
  EXPECT_EQ(latecomer.out, "44\n") << Describe(latecomer);

  // The site policy: the administrator's to change, every role's to read.
  EXPECT_EQ(look.Value("SELECT count(*) FROM local_config_policy"), "0");
  const ToolResult locked = Run(admin, "", {"policy", "set", "TvWall.StayTime=50"});
  EXPECT_EQ(locked.status, 0) << Describe(locked);
  EXPECT_EQ(Run(workstations, "latecomer", {"get", "TvWall.StayTime"}).out, "50\n");
  EXPECT_EQ(Run(workstations, "", {"policy"}).out, "TvWall.StayTime 50\n");
  const ToolResult lockedSet = Run(workstations, "latecomer", {"set", "TvWall.StayTime=51"});
  EXPECT_EQ(lockedSet.status, 1) << Describe(lockedSet);
  EXPECT_EQ(lockedSet.err,
            "localconfig: TvWall.StayTime is locked by the site policy to 50; nothing was "
            "changed\n");
  const ToolResult notUnlocked = Run(workstations, "", {"policy", "unset", "TvWall.StayTime"});
  EXPECT_EQ(notUnlocked.status, 1) << Describe(notUnlocked);
  EXPECT_EQ(notUnlocked.err,
            "localconfig: policy unset changes the site policy of every user: it needs the site "
            "administrator's role (permission denied for table local_config_policy)\n");
  EXPECT_EQ(Run(admin, "", {"policy", "unset", "TvWall.StayTime"}).status, 0);
  EXPECT_EQ(Run(workstations, "latecomer", {"get", "TvWall.StayTime"}).out, "44\n");

  // The administrator's role runs them.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"history", "--keep", "5"},
        std::vector<std::string>{"scope", "TvWall.StayTime=workstation"},
        std::vector<std::string>{"admin", "secure"}}) {
    const ToolResult result = Run(admin, "", command);
    EXPECT_EQ(result.status, 0) << command[0] << "\n" << Describe(result);
  }
  EXPECT_EQ(look.Value("SELECT value FROM local_config_setting WHERE name = 'history_keep'"), "5");
  EXPECT_EQ(SecuredTables(), "local_config local_config_merge local_config_revision");
  // Secured, the shared role is kept to the settings of a user of its own
  // name, and "newcomer" is none.
  const ToolResult kept = Run(workstations, "newcomer", {"get", "TvWall.StayTime"});
  EXPECT_EQ(kept.status, 1) << Describe(kept);
  EXPECT_TRUE(Contains(kept.err, "this database keeps each operator to their own settings: role '" +
                                     workstations + "' may not use --user 'newcomer'"))
      << Describe(kept);
}

// A workstations' role does not make or migrate the tables: it says whose
// work that is, leaves the database as it was, and works once the
// administrator's run has done it.
TEST_F(RolesOnPostgres, AWorkstationsRoleLeavesMakingAndMigratingTheTablesToTheAdministrator) {
  ToolResult result = Run(workstations, "newcomer", {"get", "Video.PreviewWndSplitNum"});
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_TRUE(Contains(result.err, "holds no settings tables yet, and role '" + workstations +
                                       "' may not create them: the site administrator's role, "
                                       "which owns the tables, creates them on its first run "
                                       "(permission denied for schema public)"))
      << Describe(result);
  SqlSession look(Uri());
  EXPECT_EQ(look.Value("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'local_config%'"), "0");

  ASSERT_EQ(Run(admin, "", {"history", "--keep", "100"}).status, 0);
  GrantAsDocumented();
  // As a database an older version of the peer made looks to this one.
  ASSERT_TRUE(SqlSession(AsAdmin()).Run("UPDATE local_config_schema SET version = 3"));
  result = Run(workstations, "newcomer", {"set", "Video.PreviewWndSplitNum=9"});
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_TRUE(Contains(result.err, "holds settings tables of schema version 3, older than this "
                                   "program's (7), and role '" +
                                       workstations +
                                       "' may not migrate them: the site administrator's role, "
                                       "which owns the tables, migrates them on its next run ("))
      << Describe(result);
  EXPECT_EQ(look.Value("SELECT version FROM local_config_schema"), "3");
  EXPECT_EQ(look.Value("SELECT count(*) FROM local_config"), "0");

  ASSERT_EQ(Run(admin, "", {"status"}).status, 0);
  EXPECT_EQ(look.Value("SELECT version FROM local_config_schema"), "3") << "status changes nothing";
  ASSERT_EQ(Run(admin, "", {"history", "--keep", "100"}).status, 0);
  EXPECT_EQ(look.Value("SELECT version FROM local_config_schema"), "7");
  result = Run(workstations, "newcomer", {"set", "Video.PreviewWndSplitNum=9"});
  EXPECT_EQ(result.status, 0) << Describe(result);
}

// Two operators, each a role of their own name and a member of the
// workstations' role, on a database that `admin secure` keeps apart: each
// reads, writes and sees the history of their own settings only, the tool
// refusing another --user before anything is read; the administrator still
// reads everyone's.
TEST_F(RolesOnPostgres, OnASecuredDatabaseEachOperatorKeepsToTheirOwnSettings) {
  ASSERT_EQ(Run(admin, "", {"history", "--keep", "100"}).status, 0);
  GrantAsDocumented();
  const std::string a = database + "_opa";
  const std::string b = database + "_opb";
  {
    SqlSession superuser(Uri());
    MakeRole(superuser, a, kPassword, workstations);
    MakeRole(superuser, b, kPassword, workstations);
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run(a, a, {"set", "TvWall.StayTime=1" + std::to_string(i)}).status, 0);
    ASSERT_EQ(Run(b, b, {"set", "TvWall.StayTime=2" + std::to_string(i)}).status, 0);
  }

  ToolResult secured = Run(admin, "", {"admin", "secure"});
  ASSERT_EQ(secured.status, 0) << Describe(secured);
  EXPECT_TRUE(Contains(secured.out,
                       "local_config: row-level security turned on; policy local_config_own_rows\n"
                       "local_config_merge: row-level security turned on; policy "
                       "local_config_merge_own_rows\n"
                       "local_config_revision: row-level security turned on; policy "
                       "local_config_revision_own_rows\n"))
      << Describe(secured);
  EXPECT_TRUE(Contains(secured.out, "the tables' owner '" + admin + "'")) << Describe(secured);
  secured = Run(admin, "", {"admin", "secure"});
  ASSERT_EQ(secured.status, 0) << Describe(secured);
  EXPECT_TRUE(Contains(secured.out, "local_config: row-level security was already on; policy "
                                    "local_config_own_rows\n"))
      << Describe(secured);
  EXPECT_EQ(SqlSession(Uri()).Value("SELECT count(*) FROM pg_policy"), "3") << "made once";

  // Each operator at home.
  EXPECT_EQ(Run(a, a, {"set", "TvWall.StayTime=12"}).status, 0);
  EXPECT_EQ(Run(a, a, {"get", "TvWall.StayTime"}).out, "12\n");
  EXPECT_EQ(Run(b, b, {"get", "TvWall.StayTime"}).out, "21\n");
  const ToolResult history = Run(a, a, {"history"});
  EXPECT_EQ(history.status, 0) << Describe(history);
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 3) << history.out;

  // A for B, by --user or by the login name: refused before any row of
  // anyone is read or written.
  const std::string stored =
      SqlSession(Uri()).Value("SELECT document FROM local_config WHERE key_first = $1", {b});
  const std::string refusal = "localconfig: this database keeps each operator to their own "
                              "settings: role '" + a + "' may not use --user '" + b + "'\n";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"get", "TvWall.StayTime"},
        std::vector<std::string>{"set", "TvWall.StayTime=99"}, std::vector<std::string>{"reset"},
        std::vector<std::string>{"history"}, std::vector<std::string>{"diff"},
        std::vector<std::string>{"dump"}, std::vector<std::string>{"restore", "1"},
        std::vector<std::string>{"status"}, std::vector<std::string>{"sync"},
        std::vector<std::string>{"monitor", "--count", "1"}}) {
    const ToolResult result = Run(a, b, command);
    EXPECT_EQ(result.status, 1) << command[0] << "\n" << Describe(result);
    EXPECT_EQ(result.err, refusal) << command[0];
    EXPECT_EQ(result.out, "") << command[0];
  }
  const ToolResult login = Run(a, "", {"get", "TvWall.StayTime"});
  EXPECT_EQ(login.status, 1) << Describe(login);
  EXPECT_TRUE(Contains(login.err, "(the login name; give --user '" + a + "')")) << Describe(login);
  EXPECT_EQ(SqlSession(Uri()).Value("SELECT document FROM local_config WHERE key_first = $1", {b}),
            stored);

  // The server itself keeps A to A's rows, history and marks included,
  // whatever A's session asks.
  {
    SqlSession asA(As(a));
    ASSERT_TRUE(asA.Connected()) << asA.Error();
    for (const char* table : {"local_config", "local_config_revision"}) {
      EXPECT_EQ(asA.Value(std::string("SELECT count(*) FROM ") + table + " WHERE key_first <> $1",
                          {a}),
                "0")
          << table;
    }
    EXPECT_TRUE(asA.Run("UPDATE local_config SET document = '{}', revision = revision + 1"
                        " WHERE key_first = $1",
                        {b}));
    EXPECT_FALSE(asA.Run("INSERT INTO local_config_merge VALUES ($1, 'site', 1, 'ws')", {b}));
    EXPECT_FALSE(asA.Run("INSERT INTO local_config_revision VALUES ($1, 'site', 1, now(), '{}')",
                         {b}));
  }
  EXPECT_EQ(SqlSession(Uri()).Value("SELECT document FROM local_config WHERE key_first = $1", {b}),
            stored);

  // The database-wide commands stay the administrator's.
  const std::string kept = SqlSession(Uri()).Value("SELECT count(*) FROM local_config_revision");
  const ToolResult keep = Run(a, a, {"history", "--keep", "1"});
  EXPECT_EQ(keep.status, 1) << Describe(keep);
  EXPECT_EQ(keep.err,
            "localconfig: history --keep changes every user's history: it needs the site "
            "administrator's role (permission denied for table local_config_setting)\n");
  EXPECT_EQ(SqlSession(Uri()).Value("SELECT count(*) FROM local_config_revision"), kept);

  // The owner reads everyone's, history included.
  EXPECT_EQ(Run(admin, a, {"get", "TvWall.StayTime"}).out, "12\n");
  EXPECT_EQ(Run(admin, b, {"get", "TvWall.StayTime"}).out, "21\n");
  const ToolResult theirs = Run(admin, b, {"history"});
  EXPECT_EQ(theirs.status, 0) << Describe(theirs);
  EXPECT_EQ(std::count(theirs.out.begin(), theirs.out.end(), '\n'), 3) << theirs.out;
}

// Securing is one transaction: a table it cannot secure leaves none secured.
// A SQLite file, which has no roles, is refused.
TEST_F(RolesOnPostgres, AdminSecureStoresAllOrNothing) {
  ASSERT_EQ(Run(admin, "", {"history", "--keep", "100"}).status, 0);
  ASSERT_TRUE(SqlSession(AsAdmin()).Run("DROP TABLE local_config_merge"));
  const ToolResult result = Run(admin, "", {"admin", "secure"});
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_TRUE(Contains(result.err, "local_config_merge")) << Describe(result);
  EXPECT_EQ(SecuredTables(), "");
  EXPECT_EQ(SqlSession(Uri()).Value("SELECT count(*) FROM pg_policy"), "0");

  const ToolResult onFile = Tool({"admin", "secure"});
  EXPECT_EQ(onFile.status, 1) << Describe(onFile);
  EXPECT_TRUE(Contains(onFile.err, "has no roles to keep apart; nothing was changed"))
      << Describe(onFile);
}

}  // namespace
