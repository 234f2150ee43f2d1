// The host's global data centre: process-wide facts such as the client's
// local data directory. Set by the host at start-up (and by tests).
#pragma once

#include <mutex>
#include <string>

#include <host/Export.h>

namespace Common {

class ORQ_EXPORT CGlobalDataCenter {
 public:
  static CGlobalDataCenter* GetInstance();

  // The local data directory without a trailing separator; on this platform
  // the multibyte and the UTF-8 form are the same text.
  std::string GetLocalDataDirPath();
  std::string GetLocalDataDirPath_UTF8();
  void SetLocalDataDirPath(const std::string& utf8Dir);

 private:
  CGlobalDataCenter() = default;
  std::mutex m_mutex;
  std::string m_localDataDir;
};

}  // namespace Common
