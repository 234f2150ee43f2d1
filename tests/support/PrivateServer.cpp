#include "PrivateServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "SqlSession.h"

extern char** environ;

namespace {

// Long enough for initdb and a first start on a loaded machine.
constexpr int kStartTimeoutMs = 120000;
constexpr int kCommandTimeoutMs = 120000;

}  // namespace

PrivateServer& PrivateServer::Shared() {
  static PrivateServer server;
  return server;
}

PrivateServer::PrivateServer(bool durable, const std::string& parent,
                             const std::vector<std::string>& settings)
    : m_owner(::getpid()),
      m_pid(-1),
      m_commands(-1),
      m_answers(-1),
      m_port(0),
      m_running(false),
      m_databases(0) {
  int commands[2];
  int answers[2];
  // Close-on-exec in this process, so that no child started later (a tool
  // run) holds the program's input open after this process is gone.
  if (::pipe2(commands, O_CLOEXEC) != 0) {
    m_error = "cannot make a pipe";
    return;
  }
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    m_error = "cannot make a pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 0);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 1);
  std::vector<std::string> arguments = {LC_PRIVATE_POSTGRES_PATH};
  if (durable) arguments.push_back("--fsync");
  if (!parent.empty()) arguments.insert(arguments.end(), {"--parent", parent});
  for (const std::string& setting : settings) arguments.insert(arguments.end(), {"--set", setting});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(commands[0]);
  ::close(answers[1]);
  m_commands = commands[1];
  m_answers = answers[0];
  if (spawned != 0) {
    m_pid = -1;
    m_error =
        std::string("cannot start ") + LC_PRIVATE_POSTGRES_PATH + ": " + std::strerror(spawned);
    return;
  }
  TakeReady(ReadLine(kStartTimeoutMs));
}

PrivateServer::~PrivateServer() {
  // A child process forked from the owner (a test's writer) leaves the
  // server to the owner.
  if (::getpid() != m_owner) return;
  if (m_commands >= 0) ::close(m_commands);
  if (m_pid > 0) {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  if (m_answers >= 0) ::close(m_answers);
}

bool PrivateServer::Ready() const { return m_running; }

const std::string& PrivateServer::Error() const { return m_error; }

const std::string& PrivateServer::SocketDirectory() const { return m_socketDirectory; }

int PrivateServer::Port() const { return m_port; }

std::string PrivateServer::Uri(const std::string& database, const std::string& user,
                               const std::string& password) const {
  return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@/" + database +
         "?host=" + m_socketDirectory + "&port=" + std::to_string(m_port);
}

std::string PrivateServer::CreateDatabase() {
  if (!m_running) return std::string();
  const std::string name =
      "lc_test_" + std::to_string(::getpid()) + "_" + std::to_string(++m_databases);
  SqlSession admin(Uri("postgres"));
  if (!admin.Run("CREATE DATABASE " + name)) {
    m_error = "cannot create database " + name + ": " + admin.Error();
    return std::string();
  }
  return name;
}

bool PrivateServer::CreateRole(const std::string& database, const std::string& role,
                               const std::string& password, bool owner) {
  SqlSession admin(Uri(database));
  const std::string create = admin.Value(
      "SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', $1::text, $2::text)", {role, password});
  const std::string grant =
      admin.Value(owner ? "SELECT format('GRANT ALL ON SCHEMA public TO %I', $1::text)"
                        : "SELECT format('GRANT USAGE ON SCHEMA public TO %I', $1::text)",
                  {role});
  if (create.empty() || grant.empty() || !admin.Run(create) || !admin.Run(grant)) {
    m_error = "cannot create role " + role + ": " + admin.Error();
    return false;
  }
  return true;
}

bool PrivateServer::Stop() {
  if (!Command("stop", "stopped")) return false;
  m_running = false;
  return true;
}

bool PrivateServer::Start() {
  if (m_commands < 0) return false;
  const std::string command = "start\n";
  if (::write(m_commands, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
    m_error = "the private server's program is gone";
    return false;
  }
  return TakeReady(ReadLine(kCommandTimeoutMs));
}

bool PrivateServer::Restart() { return Stop() && Start(); }

bool PrivateServer::Command(const std::string& command, const std::string& answer) {
  if (m_commands < 0) return false;
  const std::string line = command + "\n";
  if (::write(m_commands, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    m_error = "the private server's program is gone";
    return false;
  }
  const std::string got = ReadLine(kCommandTimeoutMs);
  if (got == answer) return true;
  m_error = got.empty() ? "no answer from the private server's program" : got;
  return false;
}

bool PrivateServer::TakeReady(const std::string& line) {
  // "ready FOLDER PORT"
  const std::size_t space = line.rfind(' ');
  if (line.compare(0, 6, "ready ") != 0 || space <= 6) {
    m_error = line.empty() ? "the private server's program ended without an answer" : line;
    m_running = false;
    return false;
  }
  m_socketDirectory = line.substr(6, space - 6);
  m_port = std::stoi(line.substr(space + 1));
  m_running = true;
  return true;
}

std::string PrivateServer::ReadLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t end = m_buffered.find('\n');
    if (end != std::string::npos) {
      const std::string line = m_buffered.substr(0, end);
      m_buffered.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_answers < 0) return std::string();
    pollfd fd = {m_answers, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::string();
    char buffer[512];
    const ssize_t got = ::read(m_answers, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::string();
    m_buffered.append(buffer, static_cast<std::size_t>(got));
  }
}
