#include "JsonOutput.h"

#include <cstddef>

namespace {

// The length of the well-formed sequence at `at`, 0 when none begins there:
// no stray continuation byte, no truncated, overlong or surrogate sequence,
// nothing beyond U+10FFFF.
std::size_t SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  // Only the second byte has narrower bounds.
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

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
    const std::size_t length = SequenceAt(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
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
