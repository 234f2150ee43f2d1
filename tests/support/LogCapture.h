// Collects the records of the host's log while a test runs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <host/PrintLog.h>

// Takes the log's sink for as long as it lives and stores a copy of each record, under a mutex so
// that a test can read while another thread logs. The sink holds a pointer to this object, so
// copying is forbidden and the destructor clears it.
class LogCapture {
 public:
  LogCapture() {
    PrintLog::instance()->SetSink([this](const PrintLog::Record& record) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_records.push_back(record);
    });
  }
  ~LogCapture() { PrintLog::instance()->SetSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<PrintLog::Record> Records() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    // Records takes the lock itself; holding m_mutex here as well would deadlock, since the mutex
    // is not recursive.
    for (const PrintLog::Record& record : Records()) messages.push_back(record.message);
    return messages;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<PrintLog::Record> m_records;
};
