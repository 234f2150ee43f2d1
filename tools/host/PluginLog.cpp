#include "PluginLog.h"

#include <WorkstationCopyTable.h>
#include <host/PrintLog.h>

#include <atomic>
#include <cstdio>

namespace {

// The plugin logs at four levels: 2 for what went wrong in a save (an alarm
// type file that could not be written) and for dumps of document content,
// which it writes where a stored document was unreadable and replaced by
// the defaults or had to be converted; 4 for notices of routine steps (a
// path that exists, a value that changed); 5 for the fallback to a default
// folder; 6 for input that cannot be parsed. Levels 2 and 6 are the
// warnings and errors a user has to hear of. Level 5 stays in the log with
// the notices: every first login takes the fallback picture folder for the
// empty default path, which is routine, not a fault.
bool IsWarningOrError(int level) { return level == 2 || level == 6; }

// A record may hold a whole document; standard error gets its start.
constexpr std::size_t kShownBytes = 400;

std::atomic<int> g_logFileOnly{0};

}  // namespace

void PluginLog::SendTo(const std::string& logFile) {
  PrintLog* log = PrintLog::instance();
  log->SetLogFile(logFile);
  log->SetSink([log, logFile](const PrintLog::Record& record) {
    log->WriteToLogFile(record);
    if (!IsWarningOrError(record.level) || g_logFileOnly.load() > 0) return;
    // The settings store's own words (a server that cannot be reached, a
    // change kept on this workstation) are the tool's to say, and whole.
    const bool fromStore = record.module == LocalDBLogical::WorkstationCopyTable::kLogModule;
    std::string message = record.message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    if (!fromStore && message.size() > kShownBytes) {
      message = message.substr(0, kShownBytes) + " [...] (all of it in the log '" + logFile + "')";
    }
    std::fprintf(stderr, fromStore ? "localconfig: %s\n" : "localconfig: the plugin logged: %s\n",
                 message.c_str());
  });
}

PluginLog::LogFileOnly::LogFileOnly() { ++g_logFileOnly; }

PluginLog::LogFileOnly::~LogFileOnly() { --g_logFileOnly; }
