// Any two texts as a stored document and a document the plugin writes over
// it, split and read back per workstation as the database peers do; the
// checks are those of WorkstationDocumentChecks.h.
#include <cstdint>
#include <string>

#include "WorkstationDocumentChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  workstation_document_checks::Check(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
