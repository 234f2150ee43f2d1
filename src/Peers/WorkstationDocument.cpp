#include "WorkstationDocument.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "JsonObjectText.h"
#include "SectionKeyTables.h"
#include "StoredDocumentForm.h"
#include "StoredKeyValues.h"

namespace LocalDBLogical {

namespace {

using LocalConfigLogical::FindStoredKey;
using LocalConfigLogical::StoredKey;

// The text of `key` in a legacy XML document, which knows its keys by name
// alone: the last element of that name is the one the plugin reads. Only
// text fields are taken over; false when there is none.
bool LegacyText(pugi::xml_document& xml, const StoredKey& key, Json::Value& value) {
  if (!key.text || !key.inLegacyForm) return false;
  struct Finder : pugi::xml_tree_walker {
    const std::string* name = nullptr;
    pugi::xml_node last;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_element && *name == node.name()) last = node;
      return true;
    }
  } finder;
  finder.name = &key.key;
  xml.traverse(finder);
  if (!finder.last) return false;
  value = Json::Value(finder.last.child_value());
  return true;
}

// The member as an object of objects; anything else in it is dropped.
Json::Value MemberOf(Json::Value& root) {
  Json::Value values(Json::objectValue);
  const Json::Value* member = root.find(
      WorkstationDocument::kMember,
      WorkstationDocument::kMember + std::char_traits<char>::length(WorkstationDocument::kMember));
  if (member == nullptr || !member->isObject()) return values;
  for (const std::string& workstation : member->getMemberNames()) {
    const Json::Value& own = (*member)[workstation];
    if (own.isObject() && !own.empty()) values[workstation] = own;
  }
  return values;
}

void PutMember(Json::Value& root, Json::Value values) {
  root.removeMember(WorkstationDocument::kMember);
  for (const std::string& workstation : values.getMemberNames()) {
    if (values[workstation].empty()) values.removeMember(workstation);
  }
  if (!values.empty()) root[WorkstationDocument::kMember] = values;
}

// --- The plugin's text, made in place ------------------------------------------

// A change of a text: `length` bytes at `at` become `text`.
struct TextEdit {
  std::size_t at;
  std::size_t length;
  std::string text;
};

// The bytes of a value in `stored` as the parser found them; false where
// it gave no span.
bool ValueSpan(const std::string& stored, const Json::Value& value, std::size_t& at,
               std::size_t& length) {
  const std::ptrdiff_t start = value.getOffsetStart();
  const std::ptrdiff_t limit = value.getOffsetLimit();
  if (start < 0 || limit <= start || static_cast<std::size_t>(limit) > stored.size()) return false;
  at = static_cast<std::size_t>(start);
  length = static_cast<std::size_t>(limit - start);
  return true;
}

// The member goes with its key and the comma before it: all that lies from
// the end of the value before it to the end of its own. False for a member
// that comes first, or without a span.
bool MemberCut(const std::string& stored, const Json::Value& root, const Json::Value& member,
               std::vector<TextEdit>& edits) {
  std::size_t memberAt = 0;
  std::size_t memberLength = 0;
  if (!ValueSpan(stored, member, memberAt, memberLength)) return false;
  std::size_t before = 0;
  for (const Json::Value& value : root) {
    std::size_t at = 0;
    std::size_t length = 0;
    if (&value == &member || !ValueSpan(stored, value, at, length)) continue;
    if (at + length <= memberAt && at + length > before) before = at + length;
  }
  if (before == 0) return false;
  edits.push_back({before, memberAt + memberLength - before, std::string()});
  return true;
}

// The workstation's `own` values of `fields` put where the group holds the
// key, or after the brace of a group that lacks it; a group that is not
// there gets none, as ForWorkstation puts none. False where the values
// cannot be put in place (an EnableIvs object to be made).
bool OwnValueEdits(const std::string& stored, const Json::Value& root, const Json::Value& own,
                   const std::set<std::string>& fields, std::vector<TextEdit>& edits) {
  std::map<const Json::Value*, std::string> added;
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  for (const std::string& name : fields) {
    const StoredKey* key = FindStoredKey(name);
    const Json::Value* value = own.find(name.data(), name.data() + name.size());
    if (key == nullptr || value == nullptr) continue;
    const Json::Value* holder = root.find(key->group.data(), key->group.data() + key->group.size());
    if (holder == nullptr || !holder->isObject()) continue;
    if (key->inEnableIvs) {
      static const char kEnableIvs[] = "EnableIvs";
      holder = holder->find(kEnableIvs, kEnableIvs + sizeof kEnableIvs - 1);
      if (holder == nullptr) return false;
      if (!holder->isObject()) continue;
    }
    const std::string text = Json::writeString(compact, *value);
    const Json::Value* present = holder->find(key->key.data(), key->key.data() + key->key.size());
    if (present == nullptr) {
      std::string& members = added[holder];
      if (!members.empty()) members += ",";
      members += Json::valueToQuotedString(key->key.c_str()) + ":" + text;
      continue;
    }
    if (*present == *value) continue;
    TextEdit edit{0, 0, text};
    if (!ValueSpan(stored, *present, edit.at, edit.length)) return false;
    edits.push_back(std::move(edit));
  }
  for (const auto& members : added) {
    const Json::Value& holder = *members.first;
    std::size_t at = 0;
    std::size_t length = 0;
    if (!ValueSpan(stored, holder, at, length) || length < 2 || stored[at] != '{' ||
        stored[at + length - 1] != '}') {
      return false;
    }
    edits.push_back({at + 1, 0, members.second + (holder.empty() ? "" : ",")});
  }
  return true;
}

// `stored` with `edits` made; false when two of them overlap.
bool Edited(const std::string& stored, std::vector<TextEdit>& edits, std::string& text) {
  std::sort(edits.begin(), edits.end(),
            [](const TextEdit& a, const TextEdit& b) { return a.at < b.at; });
  text.clear();
  text.reserve(stored.size());
  std::size_t from = 0;
  for (const TextEdit& edit : edits) {
    if (edit.at < from) return false;
    text.append(stored, from, edit.at - from);
    text += edit.text;
    from = edit.at + edit.length;
  }
  text.append(stored, from, std::string::npos);
  return true;
}

}  // namespace

const char WorkstationDocument::kMember[] = "WorkstationValues";

bool WorkstationDocument::IsJsonObject(const std::string& text) {
  Json::Value root;
  return ReadJsonObject(text, root);
}

std::string WorkstationDocument::ForWorkstation(const std::string& stored,
                                                const std::string& workstation,
                                                const std::set<std::string>& fields) {
  Json::Value root;
  if (!ReadJsonObject(stored, root)) return stored;
  if (!root.isMember(kMember)) {
    // Nothing of any workstation's: the document reads as it is stored.
    return stored;
  }
  const Json::Value values = MemberOf(root);
  root.removeMember(kMember);
  if (values.isMember(workstation)) {
    const Json::Value& own = values[workstation];
    for (const std::string& name : fields) {
      const StoredKey* key = FindStoredKey(name);
      if (key != nullptr && own.isMember(name)) PutStoredKey(root, *key, own[name]);
    }
  }
  return root.toStyledString();
}

std::string WorkstationDocument::ForPlugin(const std::string& stored,
                                           const std::string& workstation,
                                           const std::set<std::string>& fields) {
  const auto whole = [&] { return ForWorkstation(stored, workstation, fields); };
  // A text with escapes may name the member (or a second one) in a way
  // that no search of the text finds: it is written whole.
  if (stored.find("\\u") != std::string::npos) return whole();
  // Without the member's name in the text there is nothing to take out and
  // no own value to put in.
  if (stored.find(kMember) == std::string::npos) return stored;
  Json::Value root;
  if (!ReadJsonObject(stored, root)) return stored;
  const Json::Value* member =
      root.find(kMember, kMember + std::char_traits<char>::length(kMember));
  if (member == nullptr) return stored;

  std::vector<TextEdit> edits;
  if (!MemberCut(stored, root, *member, edits)) return whole();
  const Json::Value* own =
      member->isObject() ? member->find(workstation.data(), workstation.data() + workstation.size())
                         : nullptr;
  if (own != nullptr && own->isObject() && !OwnValueEdits(stored, root, *own, fields, edits)) {
    return whole();
  }
  std::string text;
  // Edits that overlap, and a text that names the member once more (a
  // second member of that name, which the parser read over, or a text that
  // holds it), are left to the whole writing too.
  if (!Edited(stored, edits, text) || text.find(kMember) != std::string::npos) return whole();
  return text;
}

std::string WorkstationDocument::ForStore(const std::string& written, const std::string& previous,
                                          const std::string& workstation,
                                          const std::set<std::string>& fields) {
  Json::Value root;
  if (!ReadJsonObject(written, root)) return written;
  const Json::Value asWritten = root;
  Json::Value before;
  const bool hasBefore = ReadJsonObject(previous, before);
  // A legacy document that this store replaces held the roaming values; its
  // texts stay the groups' values, which workstations without one read.
  pugi::xml_document legacy;
  const bool hasLegacy = !hasBefore && LocalConfigLogical::ReadLegacyXmlForm(previous, legacy);
  Json::Value values = hasBefore ? MemberOf(before) : Json::Value(Json::objectValue);
  // Only the peer writes the member: one in the written text (a document
  // loaded from elsewhere) is not taken for this database's.
  root.removeMember(kMember);
  for (const std::string& name : fields) {
    const StoredKey* key = FindStoredKey(name);
    if (key == nullptr) continue;
    if (const Json::Value* value = StoredKeyValue(root, *key)) values[workstation][name] = *value;
    const Json::Value* shared = hasBefore ? StoredKeyValue(before, *key) : nullptr;
    Json::Value legacyText;
    if (hasLegacy && LegacyText(legacy, *key, legacyText)) shared = &legacyText;
    if (shared != nullptr) {
      PutStoredKey(root, *key, *shared);
    } else {
      RemoveStoredKey(root, *key);
    }
  }
  // Values of fields that are roaming now have no reader left.
  for (const std::string& other : values.getMemberNames()) {
    Json::Value& own = values[other];
    for (const std::string& name : own.getMemberNames()) {
      if (FindStoredKey(name) != nullptr && fields.count(name) == 0) own.removeMember(name);
    }
  }
  PutMember(root, values);
  // A text that the split leaves as it is stays byte for byte.
  return root == asWritten ? written : root.toStyledString();
}

std::string WorkstationDocument::WithRoamingField(const std::string& stored,
                                                  const std::string& workstation,
                                                  const std::string& field) {
  Json::Value root;
  const StoredKey* key = FindStoredKey(field);
  if (key == nullptr || !ReadJsonObject(stored, root) || !root.isMember(kMember)) return stored;
  Json::Value values = MemberOf(root);
  if (values.isMember(workstation) && values[workstation].isMember(field)) {
    PutStoredKey(root, *key, values[workstation][field]);
  }
  for (const std::string& other : values.getMemberNames()) values[other].removeMember(field);
  PutMember(root, values);
  return root.toStyledString();
}

std::map<std::string, std::map<std::string, Json::Value>> WorkstationDocument::Values(
    const std::string& stored) {
  std::map<std::string, std::map<std::string, Json::Value>> result;
  Json::Value root;
  if (!ReadJsonObject(stored, root)) return result;
  const Json::Value values = MemberOf(root);
  for (const std::string& workstation : values.getMemberNames()) {
    const Json::Value& own = values[workstation];
    for (const std::string& name : own.getMemberNames()) {
      result[workstation][name] = own[name];
    }
  }
  return result;
}

}  // namespace LocalDBLogical
