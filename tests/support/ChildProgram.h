// What the programs that run a server of a test's own (private_postgres,
// private_pgbouncer) share: the folder they make and remove, the user the
// server runs as (a server refuses root: started as root, "nobody"), its
// child started with its output in a log of the folder and told to quit
// when the program dies, the stop signals that end the program's wait on
// its input, the wait for the child to serve, the one-line answers to its
// caller and the loop that reads its caller's commands until the end.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace child_program {

// The superuser, let in through the socket without a password; every other
// role needs its password (scram-sha-256).
inline constexpr char kAdmin[] = "lc_admin";

// The client authentication file of both servers, for kAdmin as above.
inline std::string AdminTrustedHba() {
  return std::string("local all ") + kAdmin + " trust\n" + "local all all scram-sha-256\n";
}

// libpq's parameters that reach the server on `folder`'s socket as kAdmin.
inline std::string AdminConnInfo(const std::string& folder, int port) {
  return "host=" + folder + " port=" + std::to_string(port) + " dbname=postgres user=" + kAdmin +
         " connect_timeout=5";
}

// The answer that says the server serves on `folder`'s socket.
inline std::string ReadyLine(const std::string& folder, int port) {
  return "ready " + folder + " " + std::to_string(port);
}

struct ServerUser {
  bool change = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Every directory on the way must let the server's user through.
inline bool TraversableByOthers(const std::filesystem::path& path) {
  std::filesystem::path walked;
  for (const auto& part : std::filesystem::absolute(path)) {
    walked /= part;
    struct stat status;
    if (::stat(walked.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// Makes the program's folder, `prefix` and six random characters, in
// `parent` (empty: $TMPDIR, else /tmp), for the server's user, whom `user`
// is set to; empty with `error` on failure.
inline std::string MakeFolder(std::string parent, const std::string& prefix, ServerUser& user,
                              std::string& error) {
  if (parent.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    parent = tmp && *tmp ? tmp : "/tmp";
  }
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      error = "running as root, and there is no user 'nobody' to run the server";
      return std::string();
    }
    user = {true, nobody->pw_uid, nobody->pw_gid};
    if (!TraversableByOthers(parent)) parent = "/tmp";
  }
  // The socket's path must fit a socket address (108 bytes).
  if (parent.size() + 40 > 100) parent = "/tmp";
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a folder in " + parent + ": " + std::strerror(errno);
    return std::string();
  }
  if (user.change && ::chown(pattern.c_str(), user.uid, user.gid) != 0) {
    error = "cannot give " + pattern + " to 'nobody': " + std::strerror(errno);
    std::filesystem::remove(pattern);
    return std::string();
  }
  return pattern;
}

// The last line of a log, for a reason.
inline std::string Tail(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last.empty() ? "(nothing in " + path + ")" : last;
}

inline void Reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// In a child: gives up root for the server's user, so that the server
// accepts to run.
inline void BecomeServerUser(const ServerUser& user) {
  if (!user.change) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
    ::_exit(120);
  }
}

// Starts `arguments` as a child of the server's user with its output
// appended to `logPath`; `quitSignal` (0: none) is sent to it when this
// program dies.
inline pid_t Spawn(const std::vector<std::string>& arguments, const std::string& logPath,
                   const ServerUser& user, int quitSignal) {
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return -1;
  if (user.change && ::fchown(log, user.uid, user.gid) != 0) {
    ::close(log);
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) ::_exit(121);
    BecomeServerUser(user);
    // Set after the change of user, which clears it.
    if (quitSignal != 0 && (::prctl(PR_SET_PDEATHSIG, quitSignal) != 0 || ::getppid() != parent)) {
      ::_exit(122);
    }
    ::execv(argv[0], argv.data());
    ::_exit(123);
  }
  ::close(log);
  return pid;
}

// Whether `pid` has ended (and is reaped).
inline bool Ended(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Waits up to `timeout` until `serving` holds, asking every `pause`;
// false with `error` ("the WHAT ended at start", or "the WHAT LATE" when
// the time is up, and the last line of `log`) otherwise. A `child` that
// ended is reaped and set to -1; one that is late is left to the caller.
inline bool AwaitServing(pid_t& child, const std::function<bool()>& serving,
                         std::chrono::milliseconds timeout, std::chrono::milliseconds pause,
                         const std::string& log, const std::string& what, const std::string& late,
                         std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Ended(child)) {
      child = -1;
      error = "the " + what + " ended at start: " + Tail(log);
      return false;
    }
    if (serving()) return true;
    std::this_thread::sleep_for(pause);
  }
  error = "the " + what + " " + late + ": " + Tail(log);
  return false;
}

// Removes the program's folder, if it made one.
inline void RemoveFolder(std::string& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  folder.clear();
}

// Sends each signal in turn, waiting up to `each` for the child to end;
// SIGKILL last of all ends it.
inline void StopChild(pid_t pid, std::initializer_list<int> signals,
                      std::chrono::milliseconds each) {
  if (pid <= 0) return;
  for (int signal : signals) {
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + each;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Ended(pid)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

inline int g_signalPipe[2] = {-1, -1};

inline void OnStopSignal(int) {
  const int saved = errno;
  if (::write(g_signalPipe[1], "!", 1) < 0) {
  }
  errno = saved;
}

// Puts the program in a session of its own, so that a signal meant for the
// caller's process group does not end it before it has cleaned up, and
// makes SIGINT, SIGTERM and SIGHUP readable on the descriptor answered (-1
// on failure), so that the program's wait on its input ends with them and
// it cleans up; a caller that went away (SIGPIPE) does not end it either.
inline int Detach() {
  ::setsid();
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &OnStopSignal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return g_signalPipe[0];
}

// Hands each line of the caller's input to `onCommand` (none: the lines
// are ignored) until the input ends or a stop signal comes on
// `stopSignals`.
inline void ReadCommands(int stopSignals,
                         const std::function<void(const std::string&)>& onCommand) {
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {stopSignals, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    char buffer[256];
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!onCommand) continue;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      onCommand(command);
    }
  }
}

}  // namespace child_program
