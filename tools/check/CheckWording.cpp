/*
 * Turns values, names and near misses into the words of a finding. Values are written on one line
 * and cut to a common length, names have their control characters escaped, and a likely
 * misspelling is found by edit distance on lower-case copies.
 */
#include "CheckWording.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ValueText.h"

namespace {

constexpr std::size_t kShownLength = 60;

// The dots count towards the limit: a text of 60 bytes stays whole, one of 61 becomes its first 57
// bytes and "...".
std::string CutShort(const std::string& text) {
  if (text.size() <= kShownLength) return text;
  return text.substr(0, kShownLength - 3) + "...";
}

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Edits (insertions, deletions, substitutions and swaps of neighbours)
// between two texts.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b, so row 0 and
  // column 0 are distances from an empty text.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs one edit: "ab" and "ba" are 1 apart, where two substitutions
      // would make 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string ShownJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes the writer put the whole value on one line.
  builder["indentation"] = "";
  return CutShort(Json::writeString(builder, value));
}

std::string ShownText(const std::string& text) { return CutShort(QuotedText(text)); }

const char* JsonNoun(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::stringValue:
      return "a text";
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
    case Json::booleanValue:
      return "a boolean";
    default:
      return "a number";
  }
}

std::string PrintableName(const std::string& name) {
  std::string printable;
  for (const char c : name) {
    // The cast keeps bytes from 0x80 up from counting as negative where char is signed, so UTF-8
    // names pass unchanged.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      printable += escape;
    } else {
      printable += c;
    }
  }
  return printable;
}

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
  // A third of the name's letters, at most three, at least one: near enough
  // for a slip of the keyboard, too far for an unrelated name.
  const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(3, name.size() / 3));
  const std::string lower = Lower(name);
  std::string nearest;
  // Starting one past the allowance lets the strict comparison below do two jobs: it rejects what
  // is too far and keeps the first of equals. A name of 7 letters allows 7 / 3 = 2 edits, so best
  // starts at 3.
  std::size_t best = allowed + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = EditDistance(lower, Lower(candidate));
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}
