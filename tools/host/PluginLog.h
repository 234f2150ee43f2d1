// Where the plugin's log goes in a run of the tool: every record to the log
// file, and the records that tell of something gone wrong to standard
// error as well, so that a run that stored something other than what was
// asked (a fallback, a file left as it was) says so where its user looks.
#pragma once

#include <string>

class PluginLog {
 public:
  // Sends the host's log, for the rest of the run, to `logFile` and the
  // warnings and errors among it to standard error too.
  static void SendTo(const std::string& logFile);

  // While one lives, records go to the log file only: for a call whose
  // lines at those levels tell of its routine way of working, not of a fault
  // (the export of a legacy XML document tries JSON first and dumps its
  // conversion, by design).
  class LogFileOnly {
   public:
    LogFileOnly();
    ~LogFileOnly();
    LogFileOnly(const LogFileOnly&) = delete;
    LogFileOnly& operator=(const LogFileOnly&) = delete;
  };
};
