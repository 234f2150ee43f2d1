#include "PrivateBouncer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

// Long enough for a first start on a loaded machine.
constexpr int kStartTimeoutMs = 60000;

}  // namespace

bool PrivateBouncer::Installed() {
  return *LC_PGBOUNCER_PATH != '\0' && ::access(LC_PGBOUNCER_PATH, X_OK) == 0;
}

bool PrivateBouncer::Required() {
  const char* required = std::getenv("LC_REQUIRE_CORPORA");
  return required != nullptr && std::strcmp(required, "1") == 0;
}

PrivateBouncer::PrivateBouncer(const PrivateServer& server, PoolMode mode, int poolSize)
    : m_owner(::getpid()), m_pid(-1), m_commands(-1), m_answers(-1), m_port(0), m_running(false) {
  if (!server.Ready()) {
    m_error = "the private server does not run: " + server.Error();
    return;
  }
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
  std::vector<std::string> arguments = {
      LC_PRIVATE_PGBOUNCER_PATH,
      "--server-socket",
      server.SocketDirectory(),
      "--server-port",
      std::to_string(server.Port()),
      "--pool-mode",
      mode == PoolMode::kTransaction ? "transaction" : "session",
      "--pool-size",
      std::to_string(poolSize)};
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
        std::string("cannot start ") + LC_PRIVATE_PGBOUNCER_PATH + ": " + std::strerror(spawned);
    return;
  }
  // "ready FOLDER PORT"
  const std::string line = ReadLine(kStartTimeoutMs);
  const std::size_t space = line.rfind(' ');
  if (line.compare(0, 6, "ready ") != 0 || space <= 6) {
    m_error = line.empty() ? "the private pooler's program ended without an answer" : line;
    return;
  }
  m_socketDirectory = line.substr(6, space - 6);
  m_port = std::stoi(line.substr(space + 1));
  m_running = true;
}

PrivateBouncer::~PrivateBouncer() {
  // A child process forked from the owner leaves the pooler to the owner.
  if (::getpid() != m_owner) return;
  if (m_commands >= 0) ::close(m_commands);
  if (m_pid > 0) {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  if (m_answers >= 0) ::close(m_answers);
}

bool PrivateBouncer::Ready() const { return m_running; }

const std::string& PrivateBouncer::Error() const { return m_error; }

const std::string& PrivateBouncer::SocketDirectory() const { return m_socketDirectory; }

int PrivateBouncer::Port() const { return m_port; }

std::string PrivateBouncer::Uri(const std::string& database, const std::string& user,
                                const std::string& password) const {
  return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@/" + database +
         "?host=" + m_socketDirectory + "&port=" + std::to_string(m_port);
}

std::string PrivateBouncer::ReadLine(int timeoutMs) {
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
