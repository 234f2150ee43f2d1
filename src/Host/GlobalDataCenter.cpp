/*
 * Holds the process-wide path of the local data directory. It is copied in and out under one
 * mutex, so threads may set and read it concurrently.
 */
#include <host/GlobalDataCenter.h>

namespace Common {

CGlobalDataCenter* CGlobalDataCenter::GetInstance() {
  static CGlobalDataCenter instance;
  return &instance;
}

std::string CGlobalDataCenter::GetLocalDataDirPath() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_localDataDir;
}

std::string CGlobalDataCenter::GetLocalDataDirPath_UTF8() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_localDataDir;
}

void CGlobalDataCenter::SetLocalDataDirPath(const std::string& utf8Dir) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_localDataDir = utf8Dir;
}

}  // namespace Common
