#include "JsonDuplicateKeys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "JsonText.h"

namespace {

// A position in the text that tells the key reader how far the parser has
// read: the parser takes its input one character at a time, so the last one
// it took when it reports a key is the key's closing quote.
class ReadingPosition {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ReadingPosition(const char* at, const char** lastRead) : m_at(at), m_lastRead(lastRead) {}

  reference operator*() const {
    *m_lastRead = m_at;
    return *m_at;
  }
  ReadingPosition& operator++() {
    ++m_at;
    return *this;
  }
  ReadingPosition operator++(int) {
    ReadingPosition before = *this;
    ++m_at;
    return before;
  }
  bool operator==(const ReadingPosition& other) const { return m_at == other.m_at; }
  bool operator!=(const ReadingPosition& other) const { return m_at != other.m_at; }

 private:
  const char* m_at;
  const char** m_lastRead;
};

// The opening quote of the JSON text whose closing quote is at `closing`: the
// nearest quote before it that no backslash escapes (inside a text every quote
// is escaped, and before the opening one stands no backslash).
std::size_t OpeningQuote(const std::string& text, std::size_t closing) {
  for (std::size_t at = closing; at-- > 0;) {
    if (text[at] != '"') continue;
    std::size_t backslashes = 0;
    while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
  }
  return std::string::npos;
}

// A byte that the event parser refuses in a text or a comment, which the JSON
// library reads there: a byte past ASCII (a document saved in Latin-1) or a
// control character.
bool Refused(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || byte < 0x20;
}

bool HexDigits(const std::string& text, std::size_t at, unsigned& code) {
  if (at + 4 > text.size()) return false;
  code = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    code = code * 16 + digit;
  }
  return true;
}

// From the opening quote at `at`, the text up to its closing quote made one
// that the event parser reads wherever the JSON library does; gives the
// offset past it. The library reads there, besides what JSON allows, raw
// bytes of any value (line breaks too) and escapes of halves of surrogate
// pairs that do not pair: a second half alone, or a first half followed by
// any escape, which it takes for the second.
std::size_t ReadableString(const std::string& text, std::size_t at, std::string& readable) {
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != '"') {
    if (text[i] != '\\') {
      if (Refused(text[i])) readable[i] = 'x';
      ++i;
      continue;
    }
    unsigned code = 0;
    if (i + 1 >= text.size() || text[i + 1] != 'u' || !HexDigits(text, i + 2, code)) {
      i += 2;  // the library refuses any other escape than JSON's
      continue;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) {
      readable.replace(i + 2, 4, "0041");
    } else if (code >= 0xD800 && code <= 0xDBFF) {
      unsigned second = 0;
      if (i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
          HexDigits(text, i + 8, second)) {
        if (second < 0xDC00 || second > 0xDFFF) readable.replace(i + 8, 4, "DC00");
        i += 6;
      }
    }
    i += 6;
  }
  return i + 1;
}

// The offset past the comment at `at` (a slash), whose bytes the event parser
// refuses made letters; the line breaks stay, as they end a comment. `at`
// itself where no comment begins.
std::size_t ReadableComment(const std::string& text, std::size_t at, std::string& readable) {
  if (at + 1 >= text.size() || (text[at + 1] != '/' && text[at + 1] != '*')) return at;
  const bool toLineEnd = text[at + 1] == '/';
  std::size_t end = toLineEnd ? text.find_first_of("\r\n", at + 2) : text.find("*/", at + 2);
  end = end == std::string::npos ? text.size() : end + (toLineEnd ? 0 : 2);
  for (std::size_t i = at + 2; i < end; ++i) {
    if (Refused(text[i]) && text[i] != '\n' && text[i] != '\r') readable[i] = 'x';
  }
  return end;
}

// The end of the number that the JSON library reads at `at` (a sign or a
// digit): a sign, then digits, a point and digits, an exponent, each part
// maybe empty, as 010, -, +1, 1., 1.e5 and -.5.
std::size_t NumberEnd(const std::string& text, std::size_t at) {
  const auto digits = [&](std::size_t from) {
    while (from < text.size() && text[from] >= '0' && text[from] <= '9') ++from;
    return from;
  };
  std::size_t end = digits(at + 1);
  if (end < text.size() && text[end] == '.') end = digits(end + 1);
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    ++end;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    end = digits(end);
  }
  return end;
}

bool NumberStart(char c) { return c == '-' || c == '+' || (c >= '0' && c <= '9'); }

// The length of the word true, false or null at `at`; 0 for none.
std::size_t WordLength(const std::string& text, std::size_t at) {
  for (const char* word : {"true", "false", "null"}) {
    if (text.compare(at, std::char_traits<char>::length(word), word) == 0) {
      return std::char_traits<char>::length(word);
    }
  }
  return 0;
}

// The end of the one token that the JSON library reads at `at`, be it one it
// refuses.
std::size_t TokenEnd(const std::string& text, std::size_t at) {
  const char c = text[at];
  if (c == '"') {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return text.size();
  }
  if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
    const std::size_t end = text.find("*/", at + 2);
    return end == std::string::npos ? text.size() : end + 2;
  }
  if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
    const std::size_t end = text.find_first_of("\r\n", at + 2);
    if (end == std::string::npos) return text.size();
    return text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
  }
  if (c == '/') return std::min(at + 2, text.size());
  if (NumberStart(c)) return NumberEnd(text, at);
  return at + std::max<std::size_t>(WordLength(text, at), 1);
}

// The text made one that the event parser reads wherever the JSON library,
// as the plugin configures it, does: the same length, with the same quotes
// and backslashes and the same keys at the same offsets, and between values
// of the same structure. Names are decoded from the text as given and values
// read by the library, so what stands for a byte or a number here is of no
// account.
std::string Readable(const std::string& text) {
  std::string readable = text;
  // A leading byte-order mark stays, as both parsers skip it.
  std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // A comma after which only white space and comments stood so far.
  std::size_t comma = std::string::npos;
  // Each open bracket: whether it is an object's, and where in a member the
  // reading of the object stands.
  enum class Member { kName, kColon, kValue, kAfterValue, kAfterComment };
  std::vector<std::pair<bool, Member>> open;
  const auto inObject = [&] { return !open.empty() && open.back().first; };
  const auto valueRead = [&] {
    if (inObject()) open.back().second = Member::kAfterValue;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      readable[i] = c == '\t' ? ' ' : c;
      ++i;
    } else if (c == '/' && ReadableComment(text, i, readable) != i) {
      i = ReadableComment(text, i, readable);
      if (inObject() && open.back().second == Member::kAfterValue) {
        open.back().second = Member::kAfterComment;
      }
    } else if (inObject() && open.back().second == Member::kAfterComment && c != '}' &&
               c != ',') {
      // After a comment that follows a member's value the library takes any
      // one token but the closing brace for the comma.
      const std::size_t end = TokenEnd(text, i);
      readable.replace(i, end - i, "," + std::string(end - i - 1, ' '));
      comma = i;
      open.back().second = Member::kName;
      i = end;
    } else if (c == '"') {
      i = ReadableString(text, i, readable);
      comma = std::string::npos;
      if (inObject() && open.back().second == Member::kName) {
        open.back().second = Member::kColon;
      } else {
        valueRead();
      }
    } else if (NumberStart(c)) {
      // Made a JSON number of its length and of no overflow.
      const std::size_t end = NumberEnd(text, i);
      const std::size_t length = end - i;
      readable.replace(i, length,
                       length == 1   ? "0"
                       : length == 2 ? "10"
                                     : "0." + std::string(length - 2, '0'));
      // After the value at the root the library reads no further; the event
      // parser would take a point or an exponent that follows for more of
      // the number. Within an array or object the library refuses it.
      if (end < text.size() && (text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
        readable[end] = ' ';
      }
      i = end;
      comma = std::string::npos;
      valueRead();
    } else if (WordLength(text, i) != 0) {
      i += WordLength(text, i);
      comma = std::string::npos;
      valueRead();
    } else {
      // The library reads a comma before the bracket that closes its array
      // or object.
      if ((c == '}' || c == ']') && comma != std::string::npos) readable[comma] = ' ';
      comma = c == ',' ? i : std::string::npos;
      if (c == '{' || c == '[') {
        open.emplace_back(c == '{', Member::kName);
      } else if (c == '}' || c == ']') {
        if (!open.empty()) open.pop_back();
        valueRead();
      } else if (c == ',' && inObject()) {
        open.back().second = Member::kName;
      } else if (c == ':' && inObject()) {
        open.back().second = Member::kValue;
      }
      if (Refused(c)) readable[i] = 'x';
      ++i;
    }
  }
  return readable;
}

// The events of one reading: each object keeps the names given in it so far.
class KeyEvents {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // `text` is what the parser reads, `given` the text as given, of the same
  // length and with the same quotes and backslashes.
  KeyEvents(const std::string& text, const std::string& given, const char* const& lastRead)
      : m_text(text), m_given(given), m_lastRead(lastRead) {}

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) {
    m_objects.emplace_back();
    return true;
  }
  bool end_object() {
    m_objects.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    return false;
  }

  // The name is the JSON library's decoding of the key as the text spells it,
  // not the event parser's: the two differ where the text holds bytes that
  // the event parser is not given (see Repeated).
  bool key(string_t&) {
    const std::size_t end = static_cast<std::size_t>(m_lastRead - m_text.data()) + 1;
    const std::size_t begin = OpeningQuote(m_given, end - 1);
    Json::Value name;
    if (begin == std::string::npos || m_objects.empty() ||
        !ParseJsonText(m_given.substr(begin, end - begin), name) || !name.isString()) {
      return false;
    }
    if (!m_objects.back().insert(name.asString()).second) {
      m_repeated.push_back({begin, end, name.asString()});
    }
    return true;
  }

  std::vector<RepeatedKey>& repeated() { return m_repeated; }

 private:
  const std::string& m_text;
  const std::string& m_given;
  const char* const& m_lastRead;
  std::vector<std::set<std::string>> m_objects;
  std::vector<RepeatedKey> m_repeated;
};

// Which rename a member name is; false for a name the text itself gives
// (through escapes, a key of the text may begin as the renames do).
bool RenamedIndex(const std::string& name, const std::string& prefix, std::size_t count,
                  std::size_t& index) {
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return false;
  index = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || index > count) return false;
    index = index * 10 + static_cast<std::size_t>(name[i] - '0');
  }
  return index < count && name == prefix + std::to_string(index);
}

void Collect(const Json::Value& value, std::vector<std::string>& path, const std::string& prefix,
             const std::vector<std::string>& names, std::vector<ShadowedMember>& found) {
  if (!value.isObject()) return;
  // Each key given twice: the first under its name, the later ones renamed
  // in the order of the text; the last of them is the one read.
  std::map<std::string, std::vector<std::pair<std::size_t, const Json::Value*>>> given;
  for (const std::string& name : value.getMemberNames()) {
    std::size_t index = 0;
    if (RenamedIndex(name, prefix, names.size(), index)) {
      given[names[index]].emplace_back(index + 1, &value[name]);
    }
  }
  for (auto& [name, later] : given) {
    std::sort(later.begin(), later.end());
    later.insert(later.begin(), {0, &value[name]});
    path.push_back(name);
    for (std::size_t i = 0; i + 1 < later.size(); ++i) found.push_back({path, *later[i].second});
    path.pop_back();
  }
  for (const std::string& name : value.getMemberNames()) {
    std::size_t index = 0;
    if (RenamedIndex(name, prefix, names.size(), index)) continue;
    path.push_back(name);
    Collect(value[name], path, prefix, names, found);
    path.pop_back();
  }
}

}  // namespace

std::vector<RepeatedKey> JsonDuplicateKeys::Repeated(const std::string& text, bool& whole) {
  whole = false;
  std::string readable = Readable(text);
  const char* lastRead = readable.data();
  KeyEvents events(readable, text, lastRead);
  const ReadingPosition first(readable.data(), &lastRead);
  const ReadingPosition last(readable.data() + readable.size(), &lastRead);
  try {
    // Comments and anything after the value, as the JSON library reads them
    // by default.
    whole = nlohmann::json::sax_parse(first, last, &events, nlohmann::json::input_format_t::json,
                                      /*strict=*/false, /*ignore_comments=*/true);
  } catch (const std::exception&) {
    // What was learnt before stands.
  }
  return std::move(events.repeated());
}

std::vector<ShadowedMember> JsonDuplicateKeys::Find(const std::string& text, bool& more) {
  more = false;
  // Each later key is renamed, to a name that the text does not hold, and the
  // renamed text read by the JSON library: its values are the plugin's.
  std::string prefix = "~duplicate~";
  while (text.find(prefix) != std::string::npos) prefix += "~";
  bool whole = false;
  std::vector<RepeatedKey> repeated = Repeated(text, whole);
  if (repeated.size() > kMostRenamed) {
    repeated.resize(kMostRenamed);
    more = true;
  }
  std::vector<std::string> names;
  for (const RepeatedKey& key : repeated) names.push_back(key.name);
  std::string work = text;
  for (std::size_t i = repeated.size(); i-- > 0;) {
    work.replace(repeated[i].begin, repeated[i].end - repeated[i].begin,
                 "\"" + prefix + std::to_string(i) + "\"");
  }
  std::vector<ShadowedMember> found;
  Json::Value root;
  if (names.empty() || !ParseJsonText(work, root)) return found;
  std::vector<std::string> path;
  Collect(root, path, prefix, names, found);
  return found;
}
