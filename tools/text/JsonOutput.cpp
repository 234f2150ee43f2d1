/*
 * Repairs the strings in a copy of the JSON value, leaving the caller's object untouched, then
 * writes it without indentation and appends the line end.
 */
#include "JsonOutput.h"

#include <cstddef>

#include "ShownName.h"

namespace {

void MakeWellFormed(Json::Value& value) {
  if (value.isString()) {
    const std::string text = value.asString();
    const std::string repaired = WellFormedUtf8(text);
    if (repaired != text) value = repaired;
    return;
  }
  if (value.isArray() || value.isObject()) {
    for (Json::Value& member : value) MakeWellFormed(member);
  }
}

}  // namespace

std::string WellFormedUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = ShownName::Utf8SequenceAt(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Stepping one byte, not a whole presumed sequence, keeps valid text after a broken one: E2
      // 82 followed by "B" gives two replacement characters, then "B".
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

std::string JsonLine(const Json::Value& object) {
  Json::Value written = object;
  MakeWellFormed(written);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, written) + "\n";
}
