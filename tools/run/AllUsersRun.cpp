#include "AllUsersRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DocumentCommands.h"
#include "TerminationSignals.h"
#include "ToolError.h"
#include "ToolRun.h"

extern char** environ;

namespace {

// A run asked to stop (SIGTERM, at the tool's signal) ends within a second;
// one that has not after this long is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);

// How a key's run ended.
struct KeyRunEnd {
  std::string output;
  int status = 0;  // the exit status, or 128 + N for a run that signal N ended
};

std::string ThisExecutable() {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) {
    throw ToolError::Failed(std::string("cannot tell where this tool's program is: ") +
                            std::strerror(errno));
  }
  return std::string(path.data(), static_cast<std::size_t>(length));
}

// The command line of one key's run: the options that the parent resolved,
// the key, the command and its arguments. The database goes by the
// environment, never by the command line, which any user of the machine can
// read: its URI may hold a password.
std::vector<std::string> KeyRunArguments(const ToolRun& run, const LocalDBLogical::LocalConfigKey& key,
                                         const std::string& program) {
  const Invocation& given = run.Given();
  std::vector<std::string> arguments = {program,
                                        "--data-dir=" + run.DataDir(),
                                        "--log=" + run.Log(),
                                        "--plugin=" + run.Plugin(),
                                        "--workstation=" + run.Workstation(),
                                        "--user=" + key.first,
                                        "--server=" + key.second};
  if (given.offline) arguments.push_back("--offline");
  arguments.push_back(given.command);
  if (given.hasVersion) arguments.push_back("--version=" + std::to_string(given.version));
  if (given.checkVersion) arguments.push_back("--check");
  // Each user's run checks what was expected of that user's values.
  for (const std::string& expectation : given.expectations) {
    arguments.push_back("--expect=" + expectation);
  }
  // Arguments that begin with '-' stay arguments.
  arguments.push_back("--");
  arguments.insert(arguments.end(), given.arguments.begin(), given.arguments.end());
  return arguments;
}

std::vector<std::string> KeyRunEnvironment(const ToolRun& run) {
  static const char kDatabase[] = "LOCALCONFIG_DB=";
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kDatabase, sizeof kDatabase - 1) != 0) variables.emplace_back(*entry);
  }
  variables.push_back(kDatabase + run.Database());
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// Starts a key's run with its signals as a new process has them and waits
// until it ends; with `collect` its standard output goes into a pipe and is
// given back, else it writes to this tool's own. A termination signal to
// this tool is passed on as SIGTERM.
KeyRunEnd RunForKey(const ToolRun& run, const LocalDBLogical::LocalConfigKey& key,
                    const std::string& program, bool collect) {
  std::vector<std::string> arguments = KeyRunArguments(run, key, program);
  std::vector<std::string> environment = KeyRunEnvironment(run);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);

  int output[2] = {-1, -1};
  if (collect && ::pipe2(output, O_CLOEXEC) != 0) {
    throw ToolError::Failed(std::string("cannot start a run: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (collect) posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t termination;
  sigemptyset(&termination);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&termination, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &termination);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // What the parent printed so far goes before what the run prints.
  std::fflush(stdout);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (collect) ::close(output[1]);
  if (spawned != 0) {
    if (collect) ::close(output[0]);
    throw ToolError::Failed("cannot start the run for " + ToolRun::KeyText(key) + ": " +
                            std::strerror(spawned));
  }

  // The run's end is told by a descriptor of the process where the kernel
  // gives one, else looked for ten times a second.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  KeyRunEnd end;
  bool outputOpen = collect;
  bool exited = false;
  int status = 0;
  bool stopping = false;
  std::chrono::steady_clock::time_point stopAt;
  while (outputOpen || !exited) {
    pollfd watched[3];
    nfds_t count = 0;
    const int signals = TerminationSignals::Descriptor();
    if (!stopping && signals >= 0) watched[count++] = {signals, POLLIN, 0};
    const nfds_t outputAt = count;
    if (outputOpen) watched[count++] = {output[0], POLLIN, 0};
    if (!exited && ended >= 0) watched[count++] = {ended, POLLIN, 0};
    const bool looking = !exited && ended < 0;
    const int ready = ::poll(watched, count, stopping || looking ? 100 : -1);
    if (ready < 0 && errno != EINTR) break;
    if (!stopping && signals >= 0 && (watched[0].revents & POLLIN) != 0) {
      // The signal stays pending for this tool, which takes it once the run
      // has ended.
      ::kill(pid, SIGTERM);
      stopping = true;
      stopAt = std::chrono::steady_clock::now();
    }
    if (stopping && std::chrono::steady_clock::now() - stopAt > kStopGrace) ::kill(pid, SIGKILL);
    if (outputOpen && (watched[outputAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[8192];
      const ssize_t read = ::read(output[0], buffer, sizeof buffer);
      if (read > 0) {
        end.output.append(buffer, static_cast<std::size_t>(read));
      } else if (read == 0 || errno != EINTR) {
        outputOpen = false;
      }
    }
    if (!exited) {
      const pid_t waited = ::waitpid(pid, &status, WNOHANG);
      exited = waited == pid || (waited < 0 && errno != EINTR);
    }
  }
  if (collect) ::close(output[0]);
  if (ended >= 0) ::close(ended);
  if (!exited) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return end;
}

// Each line of `text` led by `lead`.
std::string LeadEachLine(const std::string& lead, const std::string& text) {
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size() - 1;
    lines += lead + text.substr(start, end - start + 1);
    start = end + 1;
  }
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  return lines;
}

}  // namespace

namespace AllUsersRun {

CommandOutput Carry(ToolRun& run, const Command& command) {
  if (command.run == Commands::ImportDefault) {
    // Stored before any user's run, so that a user who logs in meanwhile
    // for the first time gets them too.
    std::fputs(Commands::StoreSiteDefaults(run).c_str(), stdout);
  }
  run.Open();
  const std::vector<StoredUser> users = run.StoredUsers();
  const std::string program = ThisExecutable();
  // get's lines are one per user (per entry of a table), each led by the
  // key, so that they sort and count; every other command's output is a
  // block under a line naming the key.
  const bool lineEach = std::string(command.name) == "get";
  std::vector<std::string> failed;
  for (const StoredUser& user : users) {
    TerminationSignals::ThrowIfReceived();
    const std::string lead = user.key.first + " " + user.key.second;
    if (user.key.first.empty() || user.key.second.empty()) {
      // --user and --server take no empty name.
      std::fflush(stdout);
      std::fprintf(stderr, "localconfig: %s: a key with an empty name cannot be run for\n",
                   ToolRun::KeyText(user.key).c_str());
      failed.push_back(ToolRun::KeyText(user.key));
      continue;
    }
    // A block's head goes first, so that what the run says on standard
    // error stands under it.
    if (!lineEach) std::fputs((lead + "\n").c_str(), stdout);
    const KeyRunEnd end = RunForKey(run, user.key, program, lineEach);
    if (lineEach) {
      const std::string text = LeadEachLine(lead + " ", end.output);
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fflush(stdout);
    TerminationSignals::ThrowIfReceived();
    if (end.status == ToolError::kUsage) {
      // What is refused as usage is refused for every user alike.
      throw ToolError::Usage(std::string(command.name) + " --all-users stopped at " +
                             ToolRun::KeyText(user.key) + ", whose run was refused as a usage error");
    }
    if (end.status > 128) {
      throw ToolError::Failed(std::string(command.name) + " --all-users stopped: the run for " +
                              ToolRun::KeyText(user.key) + " was ended by signal " +
                              std::to_string(end.status - 128));
    }
    if (end.status != 0) failed.push_back(ToolRun::KeyText(user.key));
  }
  CommandOutput output;
  if (!failed.empty()) {
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
    output.failed = true;
    output.failure = std::string(command.name) + " --all-users: the run for " +
                     std::to_string(failed.size()) + " of " + std::to_string(users.size()) +
                     (users.size() == 1 ? " user" : " users") +
                     " did not succeed (said above): " + names +
                     (failed.size() < users.size() ? "; the others' runs stand as printed"
                                                   : "");
  }
  return output;
}

}  // namespace AllUsersRun
