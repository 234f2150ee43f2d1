#include "JsonDuplicateKeys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <map>
#include <set>
#include <utility>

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
  // The JSON library reads, inside a text, bytes that the event parser
  // refuses: any byte past ASCII (a document saved in Latin-1) and control
  // characters. The parser is given a letter in their place (a space for a
  // tab, which may also stand between values), which changes no key's place
  // nor, since the names are decoded from the text as given, any name. Line
  // breaks stay, as they end a comment. A leading byte-order mark stays, as
  // both parsers skip it.
  std::string readable = text;
  const std::size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (std::size_t i = bom; i < readable.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(readable[i]);
    if (byte == '\t') {
      readable[i] = ' ';
    } else if (byte >= 0x80 || (byte < 0x20 && byte != '\n' && byte != '\r')) {
      readable[i] = 'x';
    }
  }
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
