#include "UtcTime.h"

namespace LocalDBLogical {

std::string UtcTimeText(std::time_t when) {
  std::tm parts{};
  if (::gmtime_r(&when, &parts) == nullptr) return std::string();
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

std::string CurrentUtcTime() { return UtcTimeText(std::time(nullptr)); }

}  // namespace LocalDBLogical
