#include "UtcTime.h"

#include <chrono>

namespace LocalDBLogical {

std::string UtcTimeText(std::time_t when) {
  std::tm parts{};
  if (::gmtime_r(&when, &parts) == nullptr) return std::string();
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

// Not std::time, which may read the kernel's coarse clock: a few
// milliseconds behind, it can stamp a write with the second before the one
// a PostgreSQL server or another process saw.
std::string CurrentUtcTime() {
  return UtcTimeText(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

}  // namespace LocalDBLogical
