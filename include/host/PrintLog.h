// The host's log. Every record carries where it was written (file, line,
// function, module), a level and the formatted message, and goes to one sink:
// by default a line appended to the host's log file, or standard error.
//
// The format of Log and sprintf_x is always a constant of the caller; data is
// passed only as an argument, never as the format.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include <host/Export.h>

class ORQ_EXPORT PrintLog {
 public:
  struct Record {
    std::string file;
    int line;
    std::string function;
    std::string module;
    int level;
    std::string message;
  };
  using Sink = std::function<void(const Record&)>;

  static PrintLog* instance();

  int Log(const char* file, int line, const char* function, const char* module, int level,
          const char* format, ...) ORQ_PRINTF_FORMAT(7, 8);

  // Every record goes to `sink`; an empty function restores the default sink.
  void SetSink(Sink sink);
  // The file the default sink appends to; an empty path means standard error.
  void SetLogFile(const std::string& path);
  // What the default sink does with a record, for a sink of the host's own
  // that adds to it rather than replacing it.
  void WriteToLogFile(const Record& record);

 private:
  PrintLog() = default;
  static void WriteDefault(const Record& record, const std::string& logFile);

  std::mutex m_mutex;
  Sink m_sink;
  std::string m_logFile;
};

// Bounded formatting: writes at most `size` bytes, always zero-terminated
// when `size` is not 0. Returns what vsnprintf returns.
ORQ_EXPORT int sprintf_x(char* buffer, std::size_t size, const char* format, ...)
    ORQ_PRINTF_FORMAT(3, 4);
