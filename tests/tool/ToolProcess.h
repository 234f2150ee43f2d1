// Runs the built localconfig tool as a separate process, its output caught in
// files of a scratch directory. Start and Finish apart let several runs go at
// once.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

class ToolProcess {
 public:
  // `environment` entries replace or add variables; an empty value removes one.
  ToolProcess(const std::vector<std::string>& arguments, const std::string& outputDir,
              const std::map<std::string, std::string>& environment = {})
      : m_outPath(outputDir + "/out." + std::to_string(NextId())), m_errPath(m_outPath + ".err") {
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // Sends `signal` to the run, if it has not been waited for yet.
  void Kill(int signal) {
    if (m_pid > 0) ::kill(m_pid, signal);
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
    result.out = ReadFile(m_outPath);
    result.err = ReadFile(m_errPath);
    return result;
  }

 private:
  static int NextId() {
    static int next = 0;
    return next++;
  }

  pid_t m_pid = -1;
  std::string m_outPath;
  std::string m_errPath;
};

inline ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& outputDir,
                          const std::map<std::string, std::string>& environment = {}) {
  return ToolProcess(arguments, outputDir, environment).Finish();
}
