// Any text as the user's stored document, exported as JSON text.
#include "FuzzInputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_inputs::Export(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
