/*
 * Starts a helper program with posix_spawn and talks to it in lines over two pipes. Launch and
 * CommandReady both end in TakeReady, which sets the folder, port and running state from the
 * answer, while Command compares the answer with an expected text. Failures go through Fail, whose
 * text stays until a later failure replaces it, so Ready and not Error tells whether the server
 * runs.
 */
#include "PrivateProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

PrivateProgram::PrivateProgram(const std::string& what)
    : m_what(what),
      m_owner(::getpid()),
      m_pid(-1),
      m_commands(-1),
      m_answers(-1),
      m_port(0),
      m_running(false) {}

PrivateProgram::~PrivateProgram() {
  // A child process forked from the owner (a test's writer) leaves the
  // program to the owner.
  if (::getpid() != m_owner) return;
  // Closing the input is what tells the program to end, so it must come before the wait, which
  // would otherwise block forever.
  if (m_commands >= 0) ::close(m_commands);
  if (m_pid > 0) {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  if (m_answers >= 0) ::close(m_answers);
}

bool PrivateProgram::Ready() const { return m_running; }

const std::string& PrivateProgram::Error() const { return m_error; }

const std::string& PrivateProgram::SocketDirectory() const { return m_socketDirectory; }

int PrivateProgram::Port() const { return m_port; }

std::string PrivateProgram::Uri(const std::string& database, const std::string& user,
                                const std::string& password) const {
  // The parts are joined as they stand, so a name or password with characters special in a URI
  // must arrive percent-encoded. The folder goes in the query because its slashes would not fit
  // the host position.
  return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@/" + database +
         "?host=" + m_socketDirectory + "&port=" + std::to_string(m_port);
}

bool PrivateProgram::Launch(std::vector<std::string> arguments, int timeoutMs) {
  int commands[2];
  int answers[2];
  // Close-on-exec in this process, so that no child started later (a tool
  // run) holds the program's input open after this process is gone.
  if (::pipe2(commands, O_CLOEXEC) != 0) return Fail("cannot make a pipe");
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return Fail("cannot make a pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on descriptors 0 and 1 do not inherit close-on-exec, so they survive into the
  // program while the original pipe ends close there.
  posix_spawn_file_actions_adddup2(&actions, commands[0], 0);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 1);
  std::vector<char*> argv;
  // These pointers refer into `arguments`, which must stay unchanged until the spawn has returned.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The child's ends are closed next. If this process kept the write end of the answers, a read
  // would never see end of output after the program exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(commands[0]);
  ::close(answers[1]);
  // Stored before the result is checked, so the destructor closes both pipes even when the start
  // failed.
  m_commands = commands[1];
  m_answers = answers[0];
  if (spawned != 0) {
    // The pid is unspecified after a failed spawn; -1 keeps the destructor from waiting for it.
    m_pid = -1;
    // posix_spawn returns the error number and does not report it through errno.
    return Fail("cannot start " + arguments[0] + ": " + std::strerror(spawned));
  }
  return TakeReady(ReadLine(timeoutMs));
}

bool PrivateProgram::Command(const std::string& command, const std::string& answer,
                             int timeoutMs) {
  if (!Send(command)) return false;
  const std::string got = ReadLine(timeoutMs);
  if (got == answer) return true;
  // An unexpected line is taken as the program's own account of the failure and becomes the error
  // text.
  return Fail(got.empty() ? "no answer from the " + m_what + "'s program" : got);
}

bool PrivateProgram::CommandReady(const std::string& command, int timeoutMs) {
  return Send(command) && TakeReady(ReadLine(timeoutMs));
}

void PrivateProgram::MarkStopped() { m_running = false; }

bool PrivateProgram::Fail(const std::string& error) {
  m_error = error;
  return false;
}

bool PrivateProgram::Send(const std::string& command) {
  // Nothing was launched, so the earlier error is left in place as the real cause.
  if (m_commands < 0) return false;
  const std::string line = command + "\n";
  if (::write(m_commands, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return Fail("the " + m_what + "'s program is gone");
  }
  return true;
}

bool PrivateProgram::TakeReady(const std::string& line) {
  // "ready FOLDER PORT"
  const std::size_t space = line.rfind(' ');
  // Searching from the right lets the folder contain spaces. In "ready /tmp/pg 5432" the last
  // space is at 13, so the folder is the 7 characters from 6 and the port starts at 14. "ready
  // 5432" has its last space at 5 and is refused for lack of a folder.
  if (line.compare(0, 6, "ready ") != 0 || space <= 6) {
    m_running = false;
    return Fail(line.empty() ? "the " + m_what + "'s program ended without an answer" : line);
  }
  m_socketDirectory = line.substr(6, space - 6);
  m_port = std::stoi(line.substr(space + 1));
  m_running = true;
  return true;
}

std::string PrivateProgram::ReadLine(int timeoutMs) {
  // One deadline covers the whole line, so output arriving in small pieces cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even when the time is up.
    const std::size_t end = m_buffered.find('\n');
    if (end != std::string::npos) {
      const std::string line = m_buffered.substr(0, end);
      // Bytes after the newline stay buffered for the next call.
      m_buffered.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_answers < 0) return std::string();
    pollfd fd = {m_answers, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    // A signal restarts the loop, which works out the remaining time afresh.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::string();
    char buffer[512];
    const ssize_t got = ::read(m_answers, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // At end of output an unfinished line is not returned; callers see only the empty string.
    if (got <= 0) return std::string();
    m_buffered.append(buffer, static_cast<std::size_t>(got));
  }
}
