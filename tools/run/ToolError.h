// What ends a command early: a message for standard error and the exit
// status that goes with it (1 refused or failed, 2 usage error, 128 + N for
// a run ended by signal N).
#pragma once

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
 public:
  static constexpr int kFailed = 1;
  static constexpr int kUsage = 2;

  static ToolError Failed(const std::string& message) { return ToolError(kFailed, message); }
  static ToolError Usage(const std::string& message) { return ToolError(kUsage, message); }
  // The run stopped for a termination signal once the step in progress was
  // over; the status is the one shells give a command that a signal ended.
  static ToolError Interrupted(int signal, const std::string& signalName) {
    return ToolError(128 + signal, "stopped by " + signalName + " after the step in progress");
  }

  int ExitStatus() const { return m_exitStatus; }
  bool IsInterruption() const { return m_exitStatus > 128; }

 private:
  ToolError(int exitStatus, const std::string& message)
      : std::runtime_error(message), m_exitStatus(exitStatus) {}

  int m_exitStatus;
};
