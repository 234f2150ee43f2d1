#include "ToolChild.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// Closes a descriptor once, whatever way the run ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Starts the run: the child shares the server's memory until its exec, as
// posix_spawn's does (a copy of a server of many threads costs
// milliseconds), and does only async-signal-safe calls meanwhile. Its
// signals start as a new process has them: the console blocks the
// termination signals and ignores SIGPIPE. It is ended with the thread
// that started it, which waits for it: a console killed outright leaves no
// run of the tool (a monitor would otherwise watch on for good), which
// posix_spawn cannot ask for. The child or -1 with errno.
__attribute__((noinline)) pid_t StartChild(char* const* argv, char* const* envp, int in, int out,
                                          int err) {
  sigset_t all, before;
  sigfillset(&all);
  // No handler of the server runs on the stack the child borrows.
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t parent = ::getpid();
  const pid_t pid = ::vfork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    // Nothing else of the server's: not its listening socket, nor a
    // client's connection, which a child would hold open past the server's
    // close.
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return pid;
}

}  // namespace

std::vector<std::string> ToolChild::Environment(const std::string& database) {
  static const char kDatabase[] = "LOCALCONFIG_DB=";
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kDatabase, sizeof kDatabase - 1) != 0) variables.emplace_back(*entry);
  }
  if (!database.empty()) variables.push_back(kDatabase + database);
  return variables;
}

std::string ToolChild::Ended::Message() const {
  static const std::string kLead = "localconfig: ";
  std::string message;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, kLead.size(), kLead) == 0) line = line.substr(kLead.size());
    if (line.empty() || line == "Try 'localconfig --help'.") continue;
    message += (message.empty() ? "" : "\n") + line;
  }
  if (message.empty() && deadlinePassed) message = "the tool's run did not end in time";
  if (message.empty() && status != 0) {
    message = "the tool's run ended with status " + std::to_string(status);
  }
  return message;
}

ToolChild::Ended ToolChild::Run(const Program& program, const std::vector<std::string>& arguments,
                                const std::string& input, std::chrono::milliseconds deadline,
                                const std::function<bool()>& stop,
                                const std::function<void(const std::string&)>& onLine) {
  std::vector<std::string> argumentTexts = {program.executable};
  argumentTexts.insert(argumentTexts.end(), program.storeOptions.begin(),
                       program.storeOptions.end());
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = program.environment;
  std::vector<char*> argv = Pointers(argumentTexts);
  std::vector<char*> envp = Pointers(environment);

  // Every end of every pipe is closed on exec, so that a child started
  // meanwhile by another thread holds none of this run's.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    const int error = errno;
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::runtime_error(std::string("cannot start a run of the tool: ") +
                             std::strerror(error));
  }
  Descriptor inWrite{in[1]}, outRead{out[0]}, errRead{err[0]};
  Descriptor inRead{in[0]}, outWrite{out[1]}, errWrite{err[1]};
  const int in0 = in[0], out1 = out[1], err1 = err[1];
  const pid_t pid = StartChild(argv.data(), envp.data(), in0, out1, err1);
  const int spawned = pid < 0 ? errno : 0;
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  if (spawned != 0) {
    throw std::runtime_error(std::string("cannot start a run of the tool: ") +
                             std::strerror(spawned));
  }
  ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
  if (input.empty()) inWrite.Close();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point termAt;
  bool terminated = false;
  Ended ended;
  std::size_t written = 0;
  std::string pendingLine;
  int status = 0;
  bool exited = false;
  while (outRead.fd >= 0 || errRead.fd >= 0 || !exited) {
    if (!terminated) {
      const bool late = Clock::now() - start > deadline;
      const bool stopping = stop && stop();
      if (late || stopping) {
        ended.deadlinePassed = late;
        ended.stopped = stopping;
        ::kill(pid, SIGTERM);
        terminated = true;
        termAt = Clock::now();
      }
    } else if (!exited && Clock::now() - termAt > kStopGrace) {
      ::kill(pid, SIGKILL);
    }
    pollfd watched[3];
    nfds_t count = 0;
    int* which[3];
    for (Descriptor* d : {&outRead, &errRead}) {
      if (d->fd < 0) continue;
      which[count] = &d->fd;
      watched[count++] = {d->fd, POLLIN, 0};
    }
    if (inWrite.fd >= 0) {
      which[count] = &inWrite.fd;
      watched[count++] = {inWrite.fd, POLLOUT, 0};
    }
    if (count > 0) {
      const int ready = ::poll(watched, count, 50);
      if (ready < 0 && errno != EINTR) break;
    } else {
      // Both pipes closed: the child is ending, and its answer waits for
      // nothing else, so its exit is looked for often.
      ::usleep(500);
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      if (which[i] == &inWrite.fd) {
        const ssize_t wrote = ::write(inWrite.fd, input.data() + written, input.size() - written);
        if (wrote > 0) written += static_cast<std::size_t>(wrote);
        if ((wrote < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
          inWrite.Close();
        }
        continue;
      }
      char buffer[16384];
      const ssize_t read = ::read(*which[i], buffer, sizeof buffer);
      if (read <= 0) {
        if (read == 0 || (errno != EINTR && errno != EAGAIN)) {
          ::close(*which[i]);
          *which[i] = -1;
        }
        continue;
      }
      const bool isOut = which[i] == &outRead.fd;
      if (!isOut) {
        ended.err.append(buffer, static_cast<std::size_t>(read));
      } else if (!onLine) {
        ended.out.append(buffer, static_cast<std::size_t>(read));
      } else {
        pendingLine.append(buffer, static_cast<std::size_t>(read));
        std::size_t newline;
        while ((newline = pendingLine.find('\n')) != std::string::npos) {
          onLine(pendingLine.substr(0, newline));
          pendingLine.erase(0, newline + 1);
        }
      }
    }
    if (!exited) {
      const pid_t waited = ::waitpid(pid, &status, WNOHANG);
      exited = waited == pid || (waited < 0 && errno != EINTR);
    }
    // A grandchild that holds the pipes open does not hold the run.
    if (exited && terminated && Clock::now() - termAt > kStopGrace) break;
  }
  if (!exited) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

ToolChild::Ended ToolChild::Read(const Program& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds deadline,
                                 const std::function<bool()>& stop) {
  static const std::string kTorn = "; try again";
  Ended ended = Run(program, arguments, std::string(), deadline, stop);
  for (int again = 0; again < 5 && ended.status == 1 && !(stop && stop()); ++again) {
    const std::string message = ended.Message();
    if (message.size() < kTorn.size() ||
        message.compare(message.size() - kTorn.size(), kTorn.size(), kTorn) != 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << again));
    ended = Run(program, arguments, std::string(), deadline, stop);
  }
  return ended;
}
