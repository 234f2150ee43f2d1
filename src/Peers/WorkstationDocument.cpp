#include "WorkstationDocument.h"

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
