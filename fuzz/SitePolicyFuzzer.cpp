// Any three texts as a site policy, a document a workstation reads and one a
// writer stores over it; the checks are those of SitePolicyChecks.h.
#include <cstdint>
#include <string>

#include "SitePolicyChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  site_policy_checks::Check(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
