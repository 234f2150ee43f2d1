// Any text as the user's stored document, loaded and saved.
#include "FuzzInputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_inputs::StoredDocument(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
