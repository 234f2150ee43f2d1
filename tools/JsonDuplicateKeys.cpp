#include "JsonDuplicateKeys.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <regex>
#include <utility>

#include "JsonText.h"

namespace {

// The offset of a line and column of the parser's message, or npos.
std::size_t OffsetOf(const std::string& text, std::size_t line, std::size_t column) {
  std::size_t offset = 0;
  for (std::size_t at = 1; at < line; ++at) {
    offset = text.find('\n', offset);
    if (offset == std::string::npos) return offset;
    ++offset;
  }
  offset += column - 1;
  return offset < text.size() ? offset : std::string::npos;
}

// The end of the JSON string that opens at `quote`, or npos.
std::size_t StringEnd(const std::string& text, std::size_t quote) {
  for (std::size_t i = quote + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string::npos;
}

// Where the parser, refusing a key given twice, found the second one.
std::size_t DuplicateAt(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return std::string::npos;
    }
  } catch (const std::exception&) {
    return std::string::npos;
  }
  static const std::regex form("\\* Line (\\d+), Column (\\d+)\\s+Duplicate key");
  std::smatch match;
  if (!std::regex_search(errors, match, form)) return std::string::npos;
  const std::size_t at = OffsetOf(text, std::stoul(match[1]), std::stoul(match[2]));
  return at != std::string::npos && text[at] == '"' ? at : std::string::npos;
}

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

std::vector<ShadowedMember> JsonDuplicateKeys::Find(const std::string& text, bool& more) {
  more = false;
  // The later keys are renamed one by one, each to a name that the text does
  // not hold, until the parser refuses none.
  std::string prefix = "~duplicate~";
  while (text.find(prefix) != std::string::npos) prefix += "~";
  // The parser counts its columns after a byte-order mark.
  std::string work = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
  std::vector<std::string> names;
  // Each rename parses the text again: a text of copied lines by the
  // thousand would take minutes, so the renames stop at a bound.
  for (std::size_t at = DuplicateAt(work); at != std::string::npos; at = DuplicateAt(work)) {
    if (names.size() == kMostRenamed) {
      more = true;
      break;
    }
    const std::size_t end = StringEnd(work, at);
    if (end == std::string::npos) break;
    Json::Value key;
    if (!ParseJsonText(work.substr(at, end - at), key) || !key.isString()) break;
    work.replace(at, end - at, "\"" + prefix + std::to_string(names.size()) + "\"");
    names.push_back(key.asString());
  }
  std::vector<ShadowedMember> found;
  Json::Value root;
  if (names.empty() || !ParseJsonText(work, root)) return found;
  std::vector<std::string> path;
  Collect(root, path, prefix, names, found);
  return found;
}
