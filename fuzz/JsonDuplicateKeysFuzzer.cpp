// The tool's reader of keys a JSON document gives twice (`check`), held to
// the checks of JsonDuplicateKeysChecks.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "JsonDuplicateKeysChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json_duplicate_keys_checks::Check(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
