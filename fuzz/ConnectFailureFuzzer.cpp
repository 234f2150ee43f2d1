// Any bytes as the message libpq gives for a failed connection attempt,
// which the server and the network write.
#include "ConnectFailureInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_inputs::ConnectFailure(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
