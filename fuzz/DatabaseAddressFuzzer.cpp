// The reader of a --db text: any bytes, the checks of DatabaseAddressInput.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DatabaseAddressInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!DatabaseAddressInput::Check(std::string(reinterpret_cast<const char*>(data), size))) {
    std::abort();
  }
  return 0;
}
