// Any text as the default configuration, imported and made current.
#include "FuzzInputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_inputs::DefaultImport(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
