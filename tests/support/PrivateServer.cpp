/*
 * Builds the private server's command line and drives it through PrivateProgram's commands, while
 * databases and roles are made over short-lived SQL sessions as the superuser. Stop and Start
 * change the state that Ready reports, and CreateDatabase relies on that state before connecting.
 */
#include "PrivateServer.h"

#include <unistd.h>

#include <vector>

#include "SqlSession.h"

namespace {

// Long enough for initdb and a first start on a loaded machine.
constexpr int kStartTimeoutMs = 120000;
constexpr int kCommandTimeoutMs = 120000;

}  // namespace

PrivateServer& PrivateServer::Shared() {
  // Being a function-local static, it is started once even if threads race here, and its
  // destructor ends the program at normal exit.
  static PrivateServer server;
  return server;
}

PrivateServer::PrivateServer(bool durable, const std::string& parent,
                             const std::vector<std::string>& settings)
    : PrivateProgram("private server"), m_databases(0) {
  std::vector<std::string> arguments = {LC_PRIVATE_POSTGRES_PATH};
  if (durable) arguments.push_back("--fsync");
  if (!parent.empty()) arguments.insert(arguments.end(), {"--parent", parent});
  for (const std::string& setting : settings) {
    arguments.insert(arguments.end(), {"--setting", setting});
  }
  Launch(arguments, kStartTimeoutMs);
}

std::string PrivateServer::CreateDatabase() {
  if (!Ready()) return std::string();
  // The pid separates forked processes sharing one server and the counter separates calls, as in
  // "lc_test_4321_1" and then "lc_test_4321_2".
  const std::string name =
      "lc_test_" + std::to_string(::getpid()) + "_" + std::to_string(++m_databases);
  SqlSession admin(Uri("postgres"));
  if (!admin.Run("CREATE DATABASE " + name)) {
    Fail("cannot create database " + name + ": " + admin.Error());
    return std::string();
  }
  return name;
}

bool PrivateServer::CreateRole(const std::string& database, const std::string& role,
                               const std::string& password, bool owner) {
  // Roles belong to the whole server but the schema grant only to one database, so the session
  // must be on `database`.
  SqlSession admin(Uri(database));
  // CREATE ROLE takes no bound parameters, so the server's format builds the statement, quoting
  // the role as an identifier (%I) and the password as a literal (%L).
  const std::string create = admin.Value(
      "SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', $1::text, $2::text)", {role, password});
  const std::string grant =
      admin.Value(owner ? "SELECT format('GRANT ALL ON SCHEMA public TO %I', $1::text)"
                        : "SELECT format('GRANT USAGE ON SCHEMA public TO %I', $1::text)",
                  {role});
  if (create.empty() || grant.empty() || !admin.Run(create) || !admin.Run(grant)) {
    return Fail("cannot create role " + role + ": " + admin.Error());
  }
  return true;
}

bool PrivateServer::Stop() {
  if (!Command("stop", "stopped", kCommandTimeoutMs)) return false;
  // Reached only after the program confirms the stop; Ready is then false until Start gets a new
  // ready line.
  MarkStopped();
  return true;
}

bool PrivateServer::Start() { return CommandReady("start", kCommandTimeoutMs); }

// Start is not attempted when the stop failed.
bool PrivateServer::Restart() { return Stop() && Start(); }
