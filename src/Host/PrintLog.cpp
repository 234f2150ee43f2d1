/*
 * Turns printf-style log calls into records and hands each to the installed sink or, without one,
 * writes it as a line to the log file or stderr. Sink and file path share one mutex, held just
 * long enough to copy or replace them, so formatting and output run unlocked. The file is opened
 * and closed for each record, so a new path takes effect without a restart.
 */
#include <host/PrintLog.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace {

std::string FormatV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for the
  // second pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  // The needed length leaves out the closing zero: 511 characters fit the 512-byte buffer, while
  // 512 go to a heap buffer of 513.
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, needed);
  std::vector<char> large(static_cast<std::size_t>(needed) + 1);
  std::vsnprintf(large.data(), large.size(), format, args);
  return std::string(large.data(), needed);
}

}  // namespace

PrintLog* PrintLog::instance() {
  static PrintLog log;
  return &log;
}

int PrintLog::Log(const char* file, int line, const char* function, const char* module,
                  int level, const char* format, ...) {
  Record record;
  record.file = file ? file : "";
  record.line = line;
  record.function = function ? function : "";
  record.module = module ? module : "";
  record.level = level;
  if (format) {
    va_list args;
    va_start(args, format);
    record.message = FormatV(format, args);
    va_end(args);
  }
  // The sink runs outside the lock so that it may itself log or replace
  // the sink without deadlocking.
  Sink sink;
  std::string logFile;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    sink = m_sink;
    logFile = m_logFile;
  }
  if (sink) {
    sink(record);
  } else {
    WriteDefault(record, logFile);
  }
  return 0;
}

void PrintLog::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sink = std::move(sink);
}

void PrintLog::SetLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logFile = path;
}

// Goes past the sink, so a sink can call this to write its record without being called again
// itself.
void PrintLog::WriteToLogFile(const Record& record) {
  std::string logFile;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    logFile = m_logFile;
  }
  WriteDefault(record, logFile);
}

void PrintLog::WriteDefault(const Record& record, const std::string& logFile) {
  std::FILE* out = stderr;
  std::FILE* opened = nullptr;
  if (!logFile.empty()) {
    // A log made here is its owner's alone: it tells of the settings.
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      opened = ::fdopen(fd, "a");
      if (opened == nullptr) ::close(fd);
    }
    // Without a usable file the line goes to stderr, which must stay open; hence the separate
    // pointer for the close below.
    if (opened) out = opened;
  }
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (localtime_r(&now, &parts)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
  std::fprintf(out, "%s [%d] %s:%d %s: %s\n", stamp, record.level, record.file.c_str(),
               record.line, record.function.c_str(), record.message.c_str());
  if (opened) std::fclose(opened);
}

// Returns the length the whole text needs, not the length stored: ten characters into a size of 8
// return 10 and leave seven and a zero.
int sprintf_x(char* buffer, std::size_t size, const char* format, ...) {
  if (buffer == nullptr || size == 0) return -1;
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  if (written < 0) buffer[0] = '\0';
  buffer[size - 1] = '\0';
  return written;
}
