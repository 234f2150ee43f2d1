// Any bytes as the alarm type file and its language variants, read, applied and saved.
#include "FuzzInputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_inputs::AlarmTypeFile(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
