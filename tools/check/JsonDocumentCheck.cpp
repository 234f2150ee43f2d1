/*
 * Run walks the given document beside the written one. A key in both is compared, a key that the
 * writer left out is probed with changed copies of the document, and a key that the writer added
 * to a group is noted for ReportMissing to judge after the walk. Findings are kept as a path and a
 * message, and paths become place names after the sort. Probes go through the store and cost a
 * load and a save each, so they are kept for keys that comparison cannot settle.
 */
#include "JsonDocumentCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CheckWording.h"
#include "JsonDuplicateKeys.h"

namespace {

std::string Serialized(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  return Json::writeString(builder, root);
}

// The value at `path` of `root`, or null when there is none.
const Json::Value* At(const Json::Value& root, const std::vector<std::string>& path) {
  // An empty path gives the root itself, which Hint relies on when it looks up the parent of a
  // group.
  const Json::Value* value = &root;
  for (const std::string& name : path) {
    if (!value->isObject()) return nullptr;
    value = value->find(name.data(), name.data() + name.size());
    if (value == nullptr) return nullptr;
  }
  return value;
}

bool IsNumber(const Json::Value& value) { return value.isNumeric() || value.isBool(); }

bool NumbersEqual(const Json::Value& a, const Json::Value& b) {
  // Whole numbers are taken from their 64-bit types and not by way of double: 9007199254740993
  // would become 9007199254740992 there. Where long double is wider than double, the two stay
  // apart.
  const auto wide = [](const Json::Value& v) -> long double {
    if (v.isBool()) return v.asBool() ? 1 : 0;
    if (v.isInt64()) return static_cast<long double>(v.asInt64());
    if (v.isUInt64()) return static_cast<long double>(v.asUInt64());
    return static_cast<long double>(v.asDouble());
  };
  return wide(a) == wide(b);
}

// Whether the plugin, having read `given`, holds what it says: the writer's
// form of the value may differ (1 for true, a number as decimal text where a
// text is read), the value may not.
bool ReadsAsWritten(const Json::Value& given, const Json::Value& written) {
  if (written.isString()) {
    if (given.isString()) return given.asString() == written.asString();
    // The kind is tested before asString, which throws for an array or object. So 5 matches "5"
    // and null matches "", as the library turns null into an empty text.
    return (IsNumber(given) || given.isNull()) && given.asString() == written.asString();
  }
  if (IsNumber(written)) return IsNumber(given) && NumbersEqual(given, written);
  if (written.isArray()) {
    if (!given.isArray() || given.size() != written.size()) return false;
    for (Json::ArrayIndex i = 0; i < given.size(); ++i) {
      if (!ReadsAsWritten(given[i], written[i])) return false;
    }
    return true;
  }
  if (written.isObject()) {
    // Equal sizes and every written name found in the given object together prove that both hold
    // the same keys.
    if (!given.isObject() || given.size() != written.size()) return false;
    for (const std::string& name : written.getMemberNames()) {
      const Json::Value* member = given.find(name.data(), name.data() + name.size());
      if (member == nullptr || !ReadsAsWritten(*member, written[name])) return false;
    }
    return true;
  }
  return given.isNull() && written.isNull();
}

// Chooses the wording in ReportMissing. An empty array or object does not count as zero here.
bool IsZeroLike(const Json::Value& value) {
  if (value.isString()) return value.asString().empty();
  if (IsNumber(value)) return NumbersEqual(value, Json::Value(0));
  return value.isNull();
}

bool IsWhole(const Json::Value& value) {
  if (value.isIntegral()) return true;
  const double number = value.asDouble();
  // Reached by booleans, which convert to 0 or 1, and by doubles beyond the 64-bit integers: 1e300
  // passes as whole, so it is not reported as having a fraction.
  return std::isfinite(number) && std::floor(number) == number;
}

bool FitsInt32(const Json::Value& value) {
  if (value.isInt()) return true;
  if (!value.isDouble()) return false;
  const double number = value.asDouble();
  return number >= std::numeric_limits<std::int32_t>::min() &&
         number <= std::numeric_limits<std::int32_t>::max();
}

// Called for a pair that ReadsAsWritten has refused. The kind of the given value is settled before
// its size or fraction, since IsWhole calls asDouble, which throws for a text.
std::string Describe(const Json::Value& given, const Json::Value& written,
                     const DocumentProbe& probe) {
  const std::string shown = ShownJson(given);
  const std::string reads = ShownJson(written);
  if (written.isString()) {
    if (!IsNumber(given) && !given.isString()) {
      return shown + " is " + JsonNoun(given) + " where the plugin reads a text: it reads " + reads;
    }
    if (probe.IsFallbackPath(written.asString())) {
      return shown + " is not an existing folder: the plugin stores its fallback " + reads +
             " instead";
    }
    return shown + " reads as " + reads;
  }
  if (IsNumber(written)) {
    if (!IsNumber(given)) {
      return shown + " is " + JsonNoun(given) + " where the plugin reads a number: it reads " +
             reads;
    }
    if (!IsWhole(given)) {
      return shown + " has a fraction where the plugin reads a whole number: it reads " + reads;
    }
    // The written number must itself fit 32 bits for the range to explain the difference:
    // 3000000000 given and -1294967296 written is reported as past the range, while 7 given and 3
    // written falls through to the mapping message.
    if (!FitsInt32(given) && !written.isBool() && FitsInt32(written)) {
      return shown + " lies past the 32-bit range that the plugin reads: it reads " + reads;
    }
    return shown + " is a value that the plugin maps to another: it reads " + reads;
  }
  return shown + " reads as " + reads;
}

std::string Joined(const std::vector<std::string>& path) {
  std::string place;
  for (const std::string& name : path) {
    if (!place.empty()) place += '.';
    place += PrintableName(name);
  }
  return place;
}

}  // namespace

// References are kept, not copies, so the probe, the text and both documents must outlive this
// object.
JsonDocumentCheck::JsonDocumentCheck(DocumentProbe& probe, const std::string& text,
                                     const Json::Value& root, const Json::Value& written)
    : m_probe(probe), m_text(text), m_root(root), m_written(written) {}

std::vector<Finding> JsonDocumentCheck::Run() {
  // This must come first, because getMemberNames below throws for an array, text or number.
  if (!m_root.isObject()) {
    return {{"document", std::string(JsonNoun(m_root)) +
                             ", not a JSON object: the plugin reads nothing of it, so every "
                             "section keeps its built-in defaults"}};
  }
  // The loop takes the groups of the given document, so a group that the document leaves out
  // altogether yields no finding, unlike a key left out of a group that is there.
  for (const std::string& group : m_root.getMemberNames()) {
    const Path path = {group};
    if (m_written.isMember(group)) {
      CompareValue(path, m_root[group], m_written[group]);
    } else if (!IsRead(path)) {
      Add(path, "no section reads this group, so it is ignored" + Hint(path));
    }
  }
  ReportMissing();
  ReportShadowed();
  // Sorting paths and not joined names puts a finding on a group before those on its keys and
  // keeps each group together: joined, "A-B.x" would come before "A.x", as "-" sorts before ".".
  // The stable sort leaves several findings on one path in the order they were added.
  std::stable_sort(m_findings.begin(), m_findings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Finding> findings;
  for (const auto& finding : m_findings)
    findings.push_back({Joined(finding.first), finding.second});
  return findings;
}

void JsonDocumentCheck::Add(const Path& path, const std::string& message) {
  m_findings.emplace_back(path, message);
}

// The written value decides the treatment: an object is entered key by key, while anything else,
// an array included, is compared as a whole and gives at most one finding.
void JsonDocumentCheck::CompareValue(const Path& path, const Json::Value& given,
                                     const Json::Value& written) {
  if (written.isObject()) {
    if (given.isObject()) {
      CompareObject(path, given, written);
    } else {
      Add(path, std::string(JsonNoun(given)) +
                    " where the plugin reads a group of keys: every key of it reads as if it "
                    "were absent");
    }
    return;
  }
  if (!ReadsAsWritten(given, written)) Add(path, Describe(given, written, m_probe));
}

void JsonDocumentCheck::CompareObject(const Path& path, const Json::Value& given,
                                      const Json::Value& written) {
  for (const std::string& name : given.getMemberNames()) {
    Path member = path;
    member.push_back(name);
    if (written.isMember(name)) {
      CompareValue(member, given[name], written[name]);
    } else if (!IsRead(member)) {
      Add(member, "no section reads this key, so it is ignored" + Hint(member));
    }
  }
  // Missing keys are just noted here, as judging them takes a further read through the store,
  // which ReportMissing makes once for all of them.
  for (const std::string& name : written.getMemberNames()) {
    if (given.isMember(name)) continue;
    Path member = path;
    member.push_back(name);
    m_missing.push_back(member);
  }
}

// One copy that fails to load, or that is written back differently, proves the key is read, so a
// false answer costs all five variants: the key removed, then 0, 1, "x" and "/". Several are
// needed because one may change nothing: where the document already gives 0, the variant 0 equals
// the baseline, and 1 can still show a difference.
bool JsonDocumentCheck::IsRead(const Path& path) {
  // The text is written out again before it is varied, so that the variants
  // differ from their baseline in the one value only.
  if (!m_haveBaseline) {
    m_baseline = m_probe.Read(Serialized(m_root)).written;
    m_haveBaseline = true;
  }
  // Other numbers, a text, and a folder that exists everywhere, which a
  // storage path keeps where the writer puts the fallback for the others.
  const Json::Value replacements[] = {Json::Value(0), Json::Value(1), Json::Value("x"),
                                      Json::Value("/")};
  for (int variant = -1; variant < static_cast<int>(std::size(replacements)); ++variant) {
    Json::Value copy = m_root;
    Json::Value* parent = &copy;
    // The path comes from walking m_root, so each step exists in the copy and is an object; for
    // any other path, operator[] would add members or throw.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) parent = &(*parent)[path[i]];
    if (variant < 0) {
      parent->removeMember(path.back());
    } else {
      (*parent)[path.back()] = replacements[variant];
    }
    const DocumentProbe::Reading reading = m_probe.Read(Serialized(copy));
    if (reading.loaded != 1 || reading.written != m_baseline) return true;
  }
  return false;
}

void JsonDocumentCheck::ReportShadowed() {
  bool more = false;
  for (const ShadowedMember& member : JsonDuplicateKeys::Find(m_text, more)) {
    const Json::Value* read = At(m_root, member.path);
    // Three cases are passed over: the last copy of an outer group lacks the key, the store writes
    // no such key, or the earlier value equals the one read, as with 5 given twice, where nothing
    // is lost.
    if (read == nullptr || At(m_written, member.path) == nullptr || *read == member.value) continue;
    const std::string what = member.value.isObject() ? "this group" : ShownJson(member.value);
    Add(member.path, what + " is not read: the key stands again later in the document, and the "
                            "last one is read");
  }
  if (more) {
    Add({"document"}, "gives more than " + std::to_string(JsonDuplicateKeys::kMostRenamed) +
                          " keys again in their groups: the values not read are named for the "
                          "first of them only");
  }
}

void JsonDocumentCheck::ReportMissing() {
  if (m_missing.empty()) return;
  // A key whose value comes from the alarm type files when the document
  // leaves it out (the map-flash table) is missing by design.
  const Json::Value without = m_probe.ReadWithoutAlarmTypeFiles(m_text).written;
  for (const Path& path : m_missing) {
    const Json::Value* written = At(m_written, path);
    const Json::Value* alone = At(without, path);
    if (written == nullptr || alone == nullptr || *alone != *written) continue;
    // A missing key written as 0 or "" is said to be read as that; one written as 30 is said to
    // keep 30.
    if (IsZeroLike(*written)) {
      Add(path, "missing from its group: the plugin reads it as " + ShownJson(*written));
    } else {
      Add(path, "missing from its group: the plugin keeps " + ShownJson(*written) +
                    ", as it reads this key only when present");
    }
  }
}

// Three searches run from the surest to the weakest, and the first match wins: the exact name in a
// group, the nearest name under the same parent, and the nearest key of any group. Results begin
// with "; " because callers append them to a message, and an empty result adds nothing.
std::string JsonDocumentCheck::Hint(const Path& path) const {
  const std::string& name = path.back();
  // The same name in another group: a key put in the wrong group, or a key
  // put at the top level.
  for (const std::string& group : m_written.getMemberNames()) {
    const Json::Value& members = m_written[group];
    if (!members.isObject() || !members.isMember(name)) continue;
    if (path.size() == 2 && group == path[0]) continue;
    return "; the plugin reads " + PrintableName(name) + " in the group " + group;
  }
  // For a group this path is empty, so the parent is the whole written document and the candidates
  // are its group names.
  const Path parentPath(path.begin(), path.end() - 1);
  const Json::Value* parent = At(m_written, parentPath);
  if (parent != nullptr && parent->isObject()) {
    const std::string near = NearestName(name, parent->getMemberNames());
    if (!near.empty()) {
      return std::string("; the known ") + (path.size() == 1 ? "group" : "key") +
             " nearest in spelling is " + near;
    }
  }
  // A group name is not matched loosely against keys; the last search is for keys alone.
  if (path.size() < 2) return std::string();
  std::vector<std::string> keys;
  for (const std::string& group : m_written.getMemberNames()) {
    if (!m_written[group].isObject()) continue;
    for (const std::string& key : m_written[group].getMemberNames())
      keys.push_back(group + "." + key);
  }
  std::vector<std::string> bare;
  for (const std::string& key : keys) bare.push_back(key.substr(key.find('.') + 1));
  const std::string near = NearestName(name, bare);
  if (near.empty()) return std::string();
  // NearestName returns the bare key, so its group is found again here. Both loops cut at the
  // first dot, which ensures a match, and where several groups hold the key the first one is
  // named.
  for (const std::string& key : keys) {
    if (key.substr(key.find('.') + 1) == near) {
      return "; the known key nearest in spelling is " + key;
    }
  }
  return std::string();
}
