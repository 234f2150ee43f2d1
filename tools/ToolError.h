// What ends a command early: a message for standard error and the exit
// status that goes with it (1 refused or failed, 2 usage error).
#pragma once

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
 public:
  static constexpr int kFailed = 1;
  static constexpr int kUsage = 2;

  static ToolError Failed(const std::string& message) { return ToolError(kFailed, message); }
  static ToolError Usage(const std::string& message) { return ToolError(kUsage, message); }

  int ExitStatus() const { return m_exitStatus; }

 private:
  ToolError(int exitStatus, const std::string& message)
      : std::runtime_error(message), m_exitStatus(exitStatus) {}

  int m_exitStatus;
};
