// A text from outside (a user's or a server's name, a stored value) in an
// answer of --json: whatever the bytes, the line is one JSON object that
// reads back, ends with its one new line, and holds well-formed UTF-8: the
// text itself when it was well-formed, else the text with U+FFFD for each
// byte that begins no sequence, as long in characters as the bytes allow.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tools/text/JsonOutput.h"
#include "../tools/text/ShownName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value object(Json::objectValue);
  object["user"] = text;
  object["list"].append(text);
  const std::string line = JsonLine(object);
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) std::abort();
  if (!ShownName::IsValidUtf8(line)) std::abort();
  Json::Value read;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(line.data(), line.data() + line.size() - 1, &read, &errors)) std::abort();
  const std::string back = read["user"].asString();
  if (back != read["list"][0].asString() || back != WellFormedUtf8(text)) std::abort();
  if (ShownName::IsValidUtf8(text) != (back == text)) std::abort();
  if (WellFormedUtf8(back) != back) std::abort();
  return 0;
}
