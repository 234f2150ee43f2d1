// The tool's reader of keys a JSON document gives twice (`check`): whatever
// the bytes, each key it names is a quoted key of the text, in the order of
// the text, decoded as the JSON library decodes it; and where it read the
// whole of a text that the JSON library reads, a naive second reading agrees:
// with the named keys renamed the library, refusing keys given twice, reads
// the text, and gives each of the first named back its name and it refuses
// it again.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tools/JsonDuplicateKeys.h"
#include "../tools/JsonText.h"

namespace {

// Whether the JSON library reads `text` when it refuses a key given twice.
bool ReadsWithoutRepeats(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception&) {
    std::abort();  // the plain reading succeeded, at the same depth
  }
}

// `text` with the keys of `keys` renamed, but for the one at `kept`.
std::string Renamed(const std::string& text, const std::vector<RepeatedKey>& keys,
                    std::size_t kept) {
  std::string prefix = "~r~";
  while (text.find(prefix) != std::string::npos) prefix += "~";
  std::string renamed = text;
  for (std::size_t i = keys.size(); i-- > 0;) {
    if (i == kept) continue;
    renamed.replace(keys[i].begin, keys[i].end - keys[i].begin,
                    "\"" + prefix + std::to_string(i) + "\"");
  }
  return renamed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool whole = false;
  const std::vector<RepeatedKey> keys = JsonDuplicateKeys::Repeated(text, whole);
  std::size_t after = 0;
  for (const RepeatedKey& key : keys) {
    if (key.begin < after || key.end > text.size() || key.end < key.begin + 2 ||
        text[key.begin] != '"' || text[key.end - 1] != '"') {
      std::abort();
    }
    Json::Value name;
    if (!ParseJsonText(text.substr(key.begin, key.end - key.begin), name) || !name.isString() ||
        name.asString() != key.name) {
      std::abort();
    }
    after = key.end;
  }
  bool more = false;
  JsonDuplicateKeys::Find(text, more);
  if (more != (keys.size() > JsonDuplicateKeys::kMostRenamed)) std::abort();

  Json::Value root;
  if (!whole || !ParseJsonText(text, root)) return 0;
  if (!ReadsWithoutRepeats(Renamed(text, keys, keys.size()))) std::abort();
  for (std::size_t i = 0; i < keys.size() && i < 8; ++i) {
    if (ReadsWithoutRepeats(Renamed(text, keys, i))) std::abort();
  }
  return 0;
}
