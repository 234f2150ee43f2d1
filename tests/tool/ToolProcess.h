// Runs the built localconfig tool as a separate process, its output caught in
// files of a scratch directory. Start and Finish apart let several runs go at
// once.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "peers/ScratchDirectory.h"

extern char** environ;

struct ToolResult {
  int status = -1;  // the exit status, or -1 when the tool did not exit normally
  int signal = 0;   // the signal that ended the tool, if one did
  std::string out;
  std::string err;
};

// How a run is started, beyond its arguments.
struct ToolLaunch {
  // Entries replace or add variables; an empty value removes one.
  std::map<std::string, std::string> environment;
  // The file standard input reads; /dev/null when empty.
  std::string input;
  // The current folder of the run; the test's own when empty.
  std::string workingDir;
  // Runs the tool as the unprivileged user "nobody" when the test runs as
  // the superuser, whom file modes do not bind.
  bool unprivileged = false;
  // The largest file the run may write, in bytes (RLIMIT_FSIZE), as a quota
  // or a shell's `ulimit -f` sets it; no limit when 0.
  long long fileSizeLimit = 0;
  // The file standard output writes (e.g. /dev/full); a file of the output
  // folder, read back into the result, when empty.
  std::string output;
};

class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& arguments, const std::string& outputDir,
              const std::map<std::string, std::string>& environment = {})
      : ToolProcess(arguments, outputDir, ToolLaunch{environment, "", "", false, 0, ""}) {}

  ToolProcess(const std::vector<std::string>& arguments, const std::string& outputDir,
              const ToolLaunch& launch)
      : m_outPath(outputDir + "/out." + std::to_string(NextId())), m_errPath(m_outPath + ".err") {
    const std::map<std::string, std::string>& environment = launch.environment;
    std::vector<std::string> args = {LC_TOOL_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::size_t equals = text.find('=');
      if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& change : environment) {
      if (change.second.empty()) {
        variables.erase(change.first);
      } else {
        variables[change.first] = change.second;
      }
    }
    std::vector<std::string> envText;
    for (const auto& variable : variables)
      envText.push_back(variable.first + "=" + variable.second);
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    const std::string input = launch.input.empty() ? "/dev/null" : launch.input;
    if (!launch.output.empty()) {
      m_outPath = launch.output;
      m_readOutput = false;
    }
    if ((launch.unprivileged && ::geteuid() == 0) || launch.fileSizeLimit > 0) {
      Fork(input, launch, argv, envp);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!launch.workingDir.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, launch.workingDir.c_str());
    }
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // The run's process, while it has not been waited for.
  pid_t Pid() const { return m_pid; }

  // Where the run's standard output and error go, to be read while it runs.
  const std::string& OutPath() const { return m_outPath; }
  const std::string& ErrPath() const { return m_errPath; }

  // Sends `signal` to the run, if it has not been waited for yet.
  void Kill(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
  }

  // Whether the run has ended; it is still waited for by Finish.
  bool Exited() const {
    siginfo_t info = {};
    return m_pid <= 0 ||
           (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == m_pid);
  }

  ~ToolProcess() {
    if (m_pid > 0) Finish();
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  ToolResult Finish() {
    ToolResult result;
    if (m_pid <= 0) return result;
    int status = 0;
    if (::waitpid(m_pid, &status, 0) == m_pid) {
      if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    m_pid = -1;
    if (m_readOutput) result.out = ReadFile(m_outPath);
    result.err = ReadFile(m_errPath);
    return result;
  }

 private:
  // Runs may be started from several threads at once.
  static int NextId() {
    static std::atomic<int> next{0};
    return next++;
  }

  // Starts the run with what posix_spawn cannot give it: as "nobody" (its
  // output files are opened before the privileges go, so that they stay the
  // test's) or with a file size limit.
  void Fork(const std::string& input, const ToolLaunch& launch, std::vector<char*>& argv,
            std::vector<char*>& envp) {
    const std::string& workingDir = launch.workingDir;
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    m_pid = ::fork();
    if (m_pid == 0) {
      if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(126);
      if (launch.fileSizeLimit > 0) {
        const rlim_t limit = static_cast<rlim_t>(launch.fileSizeLimit);
        const rlimit size = {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(126);
      }
      if (launch.unprivileged && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    for (const int fd : {in, out, err}) {
      if (fd >= 0) ::close(fd);
    }
  }

  pid_t m_pid = -1;
  std::string m_outPath;
  bool m_readOutput = true;
  std::string m_errPath;
};

inline ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& outputDir,
                          const std::map<std::string, std::string>& environment = {}) {
  return ToolProcess(arguments, outputDir, environment).Finish();
}

inline ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& outputDir,
                          const ToolLaunch& launch) {
  return ToolProcess(arguments, outputDir, launch).Finish();
}
