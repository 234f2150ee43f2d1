// Any bytes as a file of a workstation's copy of the settings (see
// fuzz/CopyInput.h).
#include "CopyInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_inputs::WorkstationCopyRecord(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
