/*
 * Runs child processes for a benchmark and watches them from a single poll loop. Start forks a
 * child and registers its pipes and pidfd; Pump waits on all of them, splits output into
 * timestamped lines and reaps those that ended; WaitUntil repeats Pump until a condition holds. A
 * termination signal sets a flag and wakes the poll through a pipe, and the loop then throws
 * Interrupted. CatchTerminationSignals therefore has to run before the signals can be noticed.
 * Stop ends a range of children and keeps their last output.
 */
#include "Fleet.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace sitebench {

namespace {

std::atomic<bool> g_terminate{false};
// Nothing here reads the byte back, so once a signal has come the read end stays readable and
// later polls return at once.
int g_wake[2] = {-1, -1};

// Does only what a signal handler may: sets an atomic, writes to a pipe that cannot block, and
// restores the errno of the interrupted code.
void OnTermination(int) {
  const int saved = errno;
  g_terminate = true;
  if (::write(g_wake[1], "!", 1) < 0) {
  }
  errno = saved;
}

int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

// The pipe exists before the handlers that write to it. A second call does nothing. SA_RESTART is
// not set, so blocking calls can fail with EINTR.
void CatchTerminationSignals() {
  if (g_wake[0] >= 0) return;
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) throw CaseFailed("cannot make a pipe");
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &OnTermination;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool TerminationRequested() { return g_terminate; }

void ThrowIfTerminationRequested() {
  if (g_terminate) throw Interrupted();
}

int TerminationDescriptor() { return g_wake[0]; }

// The kernel lists children under the thread that created them, so every thread's list is read.
// Grandchildren are not reached.
void SignalEveryChild(int signal) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid; children >> pid;) ::kill(pid, signal);
  }
  ::closedir(tasks);
}

// Joins the lines and any unfinished last one: "a", "b" and exit status 2 give "exit status 2: a /
// b".
std::string Fleet::Child::ErrorText() const {
  std::string text;
  for (const Line& line : errLines) text += (text.empty() ? "" : " / ") + line.text;
  if (!errPartial.empty()) text += (text.empty() ? "" : " / ") + errPartial;
  if (text.empty()) text = "(nothing on standard error)";
  if (!ended) return text;
  return (exitStatus >= 0 ? "exit status " + std::to_string(exitStatus) : "killed by a signal") +
         ": " + text;
}

Fleet::Fleet() : m_null(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}

Fleet::~Fleet() {
  StopAll();
  if (m_null >= 0) ::close(m_null);
}

// Returns the child's index, which the range functions take. The child exits with 126 when its
// setup fails and 127 when exec does.
std::size_t Fleet::Start(const std::vector<std::string>& arguments, Output out, Output err,
                         const RunAs* runAs) {
  ThrowIfTerminationRequested();
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if ((out == Output::Keep && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
      (err == Output::Keep && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
    closeAll();
    throw CaseFailed(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  // Built before the fork, because allocating memory in the child of a threaded process could
  // deadlock.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const bool switchUser = runAs != nullptr && ::geteuid() == 0;
  // The child compares this with getppid: had the parent died before prctl, no death signal would
  // ever arrive.
  const pid_t parent = ::getpid();
  const int null = m_null;
  const int childOut = out == Output::Keep ? outPipe[1] : null;
  const int childErr = err == Output::Keep ? errPipe[1] : null;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork of a threaded process.
    if (::dup2(null, STDIN_FILENO) < 0 || ::dup2(childOut, STDOUT_FILENO) < 0 ||
        ::dup2(childErr, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    // An ignored signal would stay ignored across exec, and until then the inherited handler would
    // write into the parent's pipe.
    struct sigaction standard;
    std::memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &standard, nullptr);
    // The user id goes last, since without root the other two calls would fail.
    if (switchUser &&
        (::setgroups(0, nullptr) != 0 || ::setgid(runAs->gid) != 0 || ::setuid(runAs->uid) != 0)) {
      ::_exit(126);
    }
    // After the change of user, which clears it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    closeAll();
    throw CaseFailed(std::string("cannot start ") + arguments[0] + ": " + std::strerror(errno));
  }
  auto child = std::make_unique<Child>();
  child->pid = pid;
  child->started = Clock::now();
  child->pidfd = OpenPidfd(pid);
  // While the parent held a write end, reading would never reach end of file.
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  if (errPipe[1] >= 0) ::close(errPipe[1]);
  child->out = outPipe[0];
  child->err = errPipe[0];
  for (int fd : {child->out, child->err}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  m_children.push_back(std::move(child));
  if (m_children.back()->pidfd < 0) {
    // Without a pidfd the child could not be waited for within a poll.
    Stop(m_children.size() - 1, m_children.size());
    throw CaseFailed(std::string("cannot watch a child process: ") + std::strerror(errno));
  }
  return m_children.size() - 1;
}

// Reads until the pipe is empty (true) or closed or failed (false, with the descriptor set to -1).
// It needs a non-blocking descriptor.
bool Fleet::Read(Child& child, bool errorStream) {
  int& fd = errorStream ? child.err : child.out;
  std::string& partial = errorStream ? child.errPartial : child.outPartial;
  std::vector<Line>& lines = errorStream ? child.errLines : child.outLines;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) {
      ::close(fd);
      fd = -1;
      return false;
    }
    const Clock::time_point at = Clock::now();
    partial.append(buffer, static_cast<std::size_t>(got));
    // "ab\ncd" yields the line "ab" and leaves "cd" for the next read. Lines completed by one read
    // share its time.
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      lines.push_back({at, partial.substr(0, end)});
      partial.erase(0, end + 1);
    }
  }
}

// A failed waitpid also marks the child as ended, with status -1. Afterwards the pid may be
// reused, so callers check ended before signalling.
void Fleet::Reap(Child& child, bool block) {
  if (child.ended) return;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(child.pid, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return;
  child.ended = true;
  child.endedAt = Clock::now();
  child.exitStatus = got == child.pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (child.pidfd >= 0) ::close(child.pidfd);
  child.pidfd = -1;
}

void Fleet::Pump(int timeoutMs, std::vector<pollfd>* extra) {
  ThrowIfTerminationRequested();
  // What each entry of the poll is: a child's stream or its end.
  struct Source {
    Child* child;
    int kind;  // 0 out, 1 err, 2 ended
  };
  std::vector<pollfd> fds;
  std::vector<Source> sources;
  // Entry 0 is the wake pipe, so the loop over children starts at 1.
  fds.push_back({TerminationDescriptor(), POLLIN, 0});
  sources.push_back({nullptr, -1});
  for (const auto& child : m_children) {
    if (child->out >= 0)
      fds.push_back({child->out, POLLIN, 0}), sources.push_back({child.get(), 0});
    if (child->err >= 0)
      fds.push_back({child->err, POLLIN, 0}), sources.push_back({child.get(), 1});
    if (!child->ended)
      fds.push_back({child->pidfd, POLLIN, 0}), sources.push_back({child.get(), 2});
  }
  const std::size_t own = fds.size();
  if (extra != nullptr) {
    for (pollfd& fd : *extra) {
      fd.revents = 0;
      fds.push_back(fd);
    }
  }
  const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0 && errno != EINTR) throw CaseFailed(std::string("poll: ") + std::strerror(errno));
  ThrowIfTerminationRequested();
  // On a timeout or an interrupted poll the caller's entries keep the revents cleared above.
  if (ready <= 0) return;
  for (std::size_t i = 1; i < own; ++i) {
    if (fds[i].revents == 0) continue;
    Child& child = *sources[i].child;
    if (sources[i].kind == 2) {
      Reap(child, false);
    } else {
      Read(child, sources[i].kind == 1);
    }
  }
  if (extra != nullptr) {
    for (std::size_t i = 0; i < extra->size(); ++i) (*extra)[i].revents = fds[own + i].revents;
  }
}

void Fleet::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      const std::string& what) {
  const Clock::time_point deadline = Clock::now() + limit;
  // The condition is tested before the time, so one that already holds succeeds even with a zero
  // limit.
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      std::ostringstream text;
      text << what << " within " << limit.count() / 1000.0 << " s";
      throw CaseFailed(text.str());
    }
    // Capped at 100 ms, so that a condition that depends on no watched descriptor is still tested
    // regularly.
    Pump(static_cast<int>(std::min<long long>(left.count(), 100)));
  }
}

// The range excludes last; an empty range counts as ended.
bool Fleet::Ended(std::size_t first, std::size_t last) const {
  for (std::size_t i = first; i < last && i < m_children.size(); ++i) {
    if (!m_children[i]->ended) return false;
  }
  return true;
}

// All children get SIGTERM before any is waited for, and share one deadline, so the grace period
// is not multiplied by their number.
void Fleet::Stop(std::size_t first, std::size_t last, std::chrono::milliseconds grace) noexcept {
  last = std::min(last, m_children.size());
  for (std::size_t i = first; i < last; ++i) {
    Child& child = *m_children[i];
    Reap(child, false);
    if (!child.ended) ::kill(child.pid, SIGTERM);
  }
  const Clock::time_point deadline = Clock::now() + grace;
  for (std::size_t i = first; i < last; ++i) {
    Child& child = *m_children[i];
    while (!child.ended && Clock::now() < deadline) {
      pollfd fd = {child.pidfd, POLLIN, 0};
      // The wait below is kept between 1 and 50 ms; a remainder under a millisecond would
      // otherwise round to 0 and spin.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      ::poll(&fd, 1,
             static_cast<int>(std::max<long long>(1, std::min<long long>(left.count(), 50))));
      Reap(child, false);
    }
    if (!child.ended) {
      ::kill(child.pid, SIGKILL);
      Reap(child, true);
    }
    // What it printed last is kept for a report; the pipes close.
    for (bool errorStream : {false, true}) {
      const int fd = errorStream ? child.err : child.out;
      if (fd >= 0) {
        Read(child, errorStream);
        // Still open means that another process holds the write end, so it is closed without
        // waiting for end of file.
        if ((errorStream ? child.err : child.out) >= 0) {
          ::close(fd);
          (errorStream ? child.err : child.out) = -1;
        }
      }
    }
  }
}

// Nearest rank, without interpolation: for ten values p = 0.95 gives ceil(9.5) = 10, the largest,
// and p = 0 is raised to rank 1, the smallest.
double Quantile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(p * static_cast<double>(values.size()));
  const std::size_t index = static_cast<std::size_t>(std::max(1.0, rank)) - 1;
  return values[std::min(index, values.size() - 1)];
}

}  // namespace sitebench
