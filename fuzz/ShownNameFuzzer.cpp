// A name from the command line (--user, --server, --db) as the tool's
// messages show it and as it checks it for PostgreSQL: whatever the bytes,
// the shown name is a prefix of the name (with an ellipsis when cut), never
// longer than the limit, and a valid name stays valid when cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tools/text/ShownName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const bool valid = ShownName::IsValidUtf8(name);
  const std::string shown = ShownName::Of(name);
  if (shown == name) return 0;
  const std::string ellipsis = "\xe2\x80\xa6";
  if (shown.size() < ellipsis.size() ||
      shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis) != 0) {
    std::abort();
  }
  const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
  if (name.compare(0, kept.size(), kept) != 0 || kept.size() >= name.size()) std::abort();
  if (kept.size() > 4 * ShownName::kLongest) std::abort();
  if (valid && !ShownName::IsValidUtf8(kept)) std::abort();
  return 0;
}
