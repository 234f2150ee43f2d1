/*
 * Finds the keys of an XML document whose text differs from what the store wrote back, and gives a
 * reason for each. The constructor flattens the written JSON into a table by key name; Run walks
 * the elements, passes those that agree with the table, and sorts the rest into overridden by a
 * later duplicate, unread, or read as another value. Unread is found by trial: IsRead alters one
 * element and compares what the probe then writes with a baseline kept between calls. The text is
 * held by reference, so it must outlive the check.
 */
#include "XmlDocumentCheck.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <pugixml.hpp>
#include <sstream>

#include "CheckWording.h"

namespace {

// Run and IsRead both parse through here, so a position counted in one finds the same node in the
// other.
bool Load(pugi::xml_document& doc, const std::string& text) {
  return static_cast<bool>(
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
}

std::string Serialized(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

bool HasElementChild(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element) return true;
  }
  return false;
}

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A decimal whole number with an optional sign and nothing else.
bool ParseWhole(const std::string& text, long long& value) {
  // An empty text or a lone sign leaves no digits and fails.
  std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (digits == text.size()) return false;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return errno != ERANGE;
}

long long WrittenNumber(const Json::Value& value) {
  if (value.isBool()) return value.asBool() ? 1 : 0;
  return value.isInt64() ? value.asInt64() : 0;
}

bool IsNumber(const Json::Value& value) { return value.isNumeric() || value.isBool(); }

// Texts must match exactly, blanks included, while numbers match by value: " 007 " agrees with 7,
// and "1" with true.
bool ReadsAsWritten(const std::string& given, const Json::Value& written) {
  if (written.isString()) return given == written.asString();
  if (!IsNumber(written)) return false;
  long long number = 0;
  return ParseWhole(Trimmed(given), number) && number == WrittenNumber(written);
}

// Run calls this only for a key that is read and whose value differs, so the last case is what
// remains: a number within range, say 7 written back as 0.
std::string Describe(const std::string& given, const Json::Value& written,
                     const DocumentProbe& probe) {
  const std::string shown = ShownText(given);
  const std::string reads = ShownJson(written);
  if (written.isString()) {
    if (probe.IsFallbackPath(written.asString())) {
      return shown + " is not an existing folder: the plugin stores its fallback " + reads +
             " instead";
    }
    return shown + " reads as " + reads;
  }
  long long number = 0;
  if (!ParseWhole(Trimmed(given), number)) {
    return shown + " is not a whole number: the plugin reads it as " + reads;
  }
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return shown + " lies past the 32-bit range that the plugin reads: it reads " + reads;
  }
  return shown + " is a value that the plugin maps to another: it reads " + reads;
}

// Counts nodes of every type, as the indexes in Run do; n past the last child gives an empty node.
pugi::xml_node NthChild(pugi::xml_node parent, std::size_t n) {
  pugi::xml_node node = parent.first_child();
  for (std::size_t i = 0; node && i < n; ++i) node = node.next_sibling();
  return node;
}

}  // namespace

XmlDocumentCheck::XmlDocumentCheck(DocumentProbe& probe, const std::string& text,
                                   const Json::Value& written)
    : m_probe(probe), m_text(text) {
  if (!written.isObject()) return;
  for (const std::string& group : written.getMemberNames()) {
    const Json::Value& members = written[group];
    if (!members.isObject()) continue;
    for (const std::string& key : members.getMemberNames()) {
      if (!members[key].isObject()) m_known.emplace(key, members[key]);
    }
  }
}

std::vector<Finding> XmlDocumentCheck::Run() {
  std::vector<Finding> findings;
  pugi::xml_document doc;
  if (!Load(doc, m_text)) return findings;
  // Counted over the whole document first, so that the walk below can tell whether a name comes
  // again, even in another group.
  std::map<std::string, int> standing;
  for (pugi::xml_node group : doc.children()) {
    for (pugi::xml_node key : group.children()) {
      if (key.type() == pugi::node_element) ++standing[key.name()];
    }
  }
  std::vector<std::string> knownNames;
  for (const auto& known : m_known) knownNames.push_back(known.first);
  std::map<std::string, int> seen;
  std::size_t groupIndex = 0;
  for (pugi::xml_node group = doc.first_child(); group;
       group = group.next_sibling(), ++groupIndex) {
    if (group.type() != pugi::node_element) continue;
    const std::string groupName = PrintableName(group.name());
    if (!HasElementChild(group)) {
      if (!Trimmed(group.child_value()).empty()) {
        findings.push_back({groupName,
                            "stands at the top level, outside any group: the plugin reads only "
                            "the keys inside a group, so it is ignored"});
      }
      continue;
    }
    std::size_t keyIndex = 0;
    for (pugi::xml_node key = group.first_child(); key; key = key.next_sibling(), ++keyIndex) {
      if (key.type() != pugi::node_element) continue;
      const std::string name = key.name();
      const std::string value = key.child_value();
      const std::string place = groupName + "." + PrintableName(name);
      // Must be counted before any continue below: of a name standing three times, 1 < 3 and 2 < 3
      // have a later one, 3 < 3 is the last.
      const bool later = ++seen[name] < standing[name];
      const auto known = m_known.find(name);
      if (known != m_known.end() && ReadsAsWritten(value, known->second)) continue;
      if (later && known != m_known.end()) {
        findings.push_back({place, ShownText(value) +
                                       " is not read: the key stands again later in the "
                                       "document, and the last one is read"});
        continue;
      }
      if (!IsRead(groupIndex, keyIndex)) {
        std::string hint;
        if (known != m_known.end()) {
          hint = "; the plugin reads this key from JSON documents only";
        } else {
          const std::string near = NearestName(name, knownNames);
          if (!near.empty()) hint = "; the known key nearest in spelling is " + near;
        }
        findings.push_back({place, "no section reads this key, so it is ignored" + hint});
        continue;
      }
      // A key that is read but has no value of its name in the written JSON gives no finding, as
      // there is nothing to compare.
      if (known != m_known.end()) {
        findings.push_back({place, Describe(value, known->second, m_probe)});
      }
    }
  }
  return findings;
}

bool XmlDocumentCheck::IsRead(std::size_t group, std::size_t key) {
  pugi::xml_document doc;
  if (!Load(doc, m_text)) return true;
  if (!m_haveBaseline) {
    // The baseline is serialized the same way as the altered copies, so that formatting cannot
    // pass for a change.
    m_baseline = m_probe.Read(Serialized(doc)).written;
    m_haveBaseline = true;
  }
  // Left out, other numbers, a text, and a folder that exists everywhere,
  // which a storage path keeps where the writer puts the fallback for the
  // others.
  const char* const replacements[] = {nullptr, "0", "1", "x", "/"};
  // One trial is not enough: where a key holds 0 and its default is 0 too, leaving it out or
  // setting 0 changes nothing, and only 1 can show that it is read.
  for (const char* replacement : replacements) {
    pugi::xml_document copy;
    copy.reset(doc);
    pugi::xml_node parent = NthChild(copy, group);
    pugi::xml_node element = NthChild(parent, key);
    if (replacement == nullptr) {
      parent.remove_child(element);
    } else {
      element.text().set(replacement);
    }
    const DocumentProbe::Reading reading = m_probe.Read(Serialized(copy));
    if (reading.loaded != 1 || reading.written != m_baseline) return true;
  }
  return false;
}
