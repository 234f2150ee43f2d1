/*
 * Walks text one UTF-8 sequence at a time, with Utf8SequenceAt as the single judge of what is well
 * formed. Of counts an invalid byte as one character and goes on, while IsValidUtf8 stops at the
 * first.
 */
#include "ShownName.h"

namespace ShownName {


std::string Of(const std::string& name) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < name.size(); ++characters) {
    // Tested only while bytes remain, so a name of exactly 200 characters is returned whole and
    // one of 201 is cut.
    if (characters == kLongest) return name.substr(0, at) + "\xe2\x80\xa6";
    const std::size_t length = Utf8SequenceAt(name, at);
    at += length == 0 ? 1 : length;
  }
  return name;
}

bool IsValidUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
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
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // Must precede the loop, which would otherwise read past the end of a truncated sequence.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    // Only the second byte has the narrowed range: ED A0 80 fails because A0 exceeds 9F.
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
  }
  return length;
}

}  // namespace ShownName
