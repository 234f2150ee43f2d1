#include "AlarmConfigManager.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <host/GlobalDataCenter.h>

#include "LogSource.h"
#include "XmlFileSaver.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<AlarmLinkInfo>;
using R = AlarmLinkInfo;

const char* const kGroup = kAlarmGroup;

// Kinds that the key table does not cover.
constexpr int kMapFlashTableKind = 17;
constexpr int kMapFlashingKind = 18;

const KeyTable<AlarmLinkInfo>& kTable = AlarmKeyTable();

constexpr const char* kSource = "src/Logical/LocalConfigLogical/AlarmConfigManager";
constexpr const char* kSaveAllFunction =
    "LocalConfigLogical::AlarmConfigManager::SaveAllAlarmSettingDetail";
constexpr const char* kSaveVariantFunction =
    "LocalConfigLogical::AlarmConfigManager::SaveAlarmSettingDetail";

std::string DataFile(const char* name) {
  return Common::CGlobalDataCenter::GetInstance()->GetLocalDataDirPath() + name;
}

// --- Alarm type file access -------------------------------------------------

bool LoadFile(pugi::xml_document& doc, const std::string& path) {
  return static_cast<bool>(doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto));
}

// A save that fails leaves the file as it was (or, written in place, as far
// as it got); the log says which file and why, since the callers drop the
// answer.
bool SaveFile(const pugi::xml_document& doc, const std::string& path, const char* function) {
  std::string failure;
  if (XmlFileSaver::Save(doc, path, failure)) return true;
  LC_LOG(kSource, function, 2, "Alarm type file %s not saved: %s", path.c_str(), failure.c_str());
  return false;
}

// Equal texts. Inline, for attribute names and numbers: a call into the C
// library costs more than their few letters.
bool SameText(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == '\0') return true;
  }
  return false;
}

// `text` equal to `string`, as std::string's == has it (a string holding a
// zero byte equals no text).
bool SameText(const char* text, const std::string& string) {
  for (const char c : string) {
    if (*text != c || c == '\0') return false;
    ++text;
  }
  return *text == '\0';
}

// An attribute of an element, or none. pugixml answers every question about
// a handle, even whether it is null, with a call into the library; the walks
// over thousands of elements ask these so often that they hold what they found
// here, where asking costs nothing.
using Attribute = std::optional<pugi::xml_attribute>;

// Writing an attribute that an element lacks appends it. An attribute that
// already holds the text is left alone: setting it again would give the same
// document, at the price of a copy (and often an allocation) per attribute.
void SetText(pugi::xml_node element, Attribute& attribute, const char* name, const char* value) {
  if (!attribute) attribute = element.append_attribute(name);
  if (std::strcmp(attribute->value(), value) != 0) attribute->set_value(value);
}
// The text pugixml writes for `value`.
struct DecimalText {
  explicit DecimalText(std::int32_t value) {
    *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
  }
  char text[16];
};
void SetInt(pugi::xml_node element, Attribute& attribute, const char* name, std::int32_t value) {
  if (!attribute) attribute = element.append_attribute(name);
  if (!SameText(attribute->value(), DecimalText(value).text)) attribute->set_value(value);
}
void SetFlag(pugi::xml_node element, Attribute& attribute, const char* name, bool value) {
  SetInt(element, attribute, name, value ? 1 : 0);
}
void SetInt(pugi::xml_node element, const char* name, std::int32_t value) {
  Attribute attribute;
  if (const pugi::xml_attribute found = element.attribute(name)) attribute = found;
  SetInt(element, attribute, name, value);
}
void SetFlag(pugi::xml_node element, const char* name, bool value) {
  SetInt(element, name, value ? 1 : 0);
}

std::int32_t IdOf(pugi::xml_node element, std::int32_t absent) {
  return element.attribute("id").as_int(absent);
}

// `text` beginning with `prefix`.
bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// The first attribute of each name that the savers touch on a Type element,
// found in one walk over its attributes instead of one walk per name.
struct TypeAttributes {
  explicit TypeAttributes(pugi::xml_node element) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
      Attribute* slot = Slot(a.name());
      if (slot != nullptr && !*slot) *slot = a;
    }
  }
  // The first letter (and for the two custom texts the eighth) picks the
  // one name worth comparing.
  Attribute* Slot(const char* name) {
    switch (name[0]) {
      case 'i': return SameText(name + 1, "d") ? &id : nullptr;
      case 'n': return SameText(name + 1, "ame") ? &typeName : nullptr;
      case 'f': return SameText(name + 1, "ile") ? &file : nullptr;
      case 'c':
        if (!StartsWith(name + 1, "ustom_")) return nullptr;
        if (name[7] == 's') return SameText(name + 8, "ound") ? &customSound : nullptr;
        return SameText(name + 7, "text_sound") ? &customTextSound : nullptr;
      case 'm': return SameText(name + 1, "ap_flash") ? &mapFlash : nullptr;
      case 'p': return SameText(name + 1, "lay_mode") ? &playMode : nullptr;
      default: return nullptr;
    }
  }
  // The id as the update of a Type element reads it (`absent` -1) and as the
  // full save's search does (0).
  std::int32_t Id(std::int32_t absent) const { return id ? id->as_int(absent) : absent; }

  Attribute id;
  Attribute typeName;
  Attribute file;
  Attribute customSound;
  Attribute customTextSound;
  Attribute mapFlash;
  Attribute playMode;
};

// Where the updates of Type elements log the values they change, in the
// order they change them: straight to the log, or held back until the walk
// that made them is known to stand (the full save's one walk gives way to the
// plain one on a table it cannot stand for, and the plain one logs anew).
class UpdateLog {
 public:
  // `function` names the saver in the records.
  UpdateLog(const char* function, bool hold) : m_function(function), m_hold(hold) {}
  void PlayMode(std::int32_t id, std::int32_t playMode) {
    if (m_hold) {
      m_held.push_back({id, playMode, nullptr});
    } else {
      WritePlayMode(id, playMode);
    }
  }
  void CustomSound(std::int32_t id, const std::string& sound) {
    if (m_hold) {
      m_held.push_back({id, 0, &sound});
    } else {
      WriteCustomSound(id, sound);
    }
  }
  // Writes what was held back.
  void Release() {
    for (const Held& record : m_held) {
      if (record.sound == nullptr) {
        WritePlayMode(record.id, record.playMode);
      } else {
        WriteCustomSound(record.id, *record.sound);
      }
    }
    m_held.clear();
  }
  void Drop() { m_held.clear(); }

 private:
  struct Held {
    std::int32_t id;
    std::int32_t playMode;
    const std::string* sound;  // the entry's, which outlives the save
  };
  void WritePlayMode(std::int32_t id, std::int32_t playMode) const {
    LC_LOG(kSource, m_function, 4, "[AlarmID=%d]PlayMode is modified to %d", id, playMode);
  }
  void WriteCustomSound(std::int32_t id, const std::string& sound) const {
    LC_LOG(kSource, m_function, 4, "[AlarmID=%d]CustomSoundPath is modified to %s", id,
           sound.c_str());
  }

  const char* m_function;
  bool m_hold;
  std::vector<Held> m_held;
};

// Both savers update the Type elements they find the same way.
void UpdateTypeElement(pugi::xml_node element, TypeAttributes& a, std::int32_t id,
                       const AlarmTypeSetting& e, UpdateLog& log) {
  // An attribute that already holds the value's own text is neither changed
  // nor written, so most of a save is one comparison per attribute.
  const bool playModeKept =
      a.playMode && SameText(a.playMode->value(), DecimalText(e.play_mode).text);
  if (!playModeKept && (a.playMode ? a.playMode->as_int(-1) : -1) != e.play_mode) {
    log.PlayMode(id, e.play_mode);
  }
  const bool customSoundKept = a.customSound && SameText(a.customSound->value(), e.custom_sound);
  if (!customSoundKept && e.custom_sound != (a.customSound ? a.customSound->as_string("") : "")) {
    log.CustomSound(id, e.custom_sound);
  }
  if (!playModeKept) SetInt(element, a.playMode, "play_mode", e.play_mode);
  SetText(element, a.file, "file", e.file.c_str());
  if (!customSoundKept) SetText(element, a.customSound, "custom_sound", e.custom_sound.c_str());
  SetText(element, a.customTextSound, "custom_text_sound", e.custom_text_sound.c_str());
  SetFlag(element, a.mapFlash, "map_flash", e.map_flash);
}

// Looks entries up in ascending order: the entry after the last one found is
// tried before a search, which is all a file in the table's order needs.
class TableCursor {
 public:
  explicit TableCursor(const AlarmTypeTable& table) : m_table(table), m_next(table.begin()) {}
  AlarmTypeTable::const_iterator Find(std::int32_t id) {
    AlarmTypeTable::const_iterator found = m_next;
    if (found == m_table.end() || found->first != id) found = m_table.find(id);
    if (found != m_table.end()) {
      m_next = std::next(found);
      if (m_next != m_table.end()) Prefetch(m_next->second);
    }
    return found;
  }
  AlarmTypeTable::const_iterator End() const { return m_table.end(); }
  // The entry tried first by the next look-up, or End.
  AlarmTypeTable::const_iterator Next() const { return m_next; }

 private:
  // The entry most likely asked for next is on its way (its node and the
  // texts it compares) while the current one is compared: in a table larger
  // than the caches each would otherwise be a wait for memory.
  static void Prefetch(const AlarmTypeSetting& e) {
    __builtin_prefetch(&e.custom_text_sound);
    __builtin_prefetch(e.name.data());
    __builtin_prefetch(e.file.data());
    __builtin_prefetch(e.custom_sound.data());
  }

  const AlarmTypeTable& m_table;
  AlarmTypeTable::const_iterator m_next;
};

void UpdateTypeElements(pugi::xml_node group, const AlarmTypeTable& alarmTypes, UpdateLog& log) {
  if (alarmTypes.empty()) return;  // no element would find an entry
  TableCursor cursor(alarmTypes);
  for (pugi::xml_node element : group.children("Type")) {
    TypeAttributes a(element);
    const std::int32_t id = a.Id(-1);
    const AlarmTypeTable::const_iterator entry = cursor.Find(id);
    if (entry != cursor.End()) UpdateTypeElement(element, a, id, entry->second, log);
  }
}

// The full save looks an id up as "the first child element, whatever its
// name, whose id reads as that number (0 when absent)". Built once per group
// instead of searching the children for every entry, which would make a save
// quadratic in the size of the file: the first child of each id, sorted by
// id. The table asks in ascending order, so the entry after the last one
// found is tried before a binary search.
class FirstElementById {
 public:
  explicit FirstElementById(pugi::xml_node group) {
    for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) m_index.emplace_back(IdOf(child, 0), child);
    }
    const auto byId = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    // Stable, so that of the children sharing an id the first stays in front;
    // a file this system wrote is in order already.
    if (!std::is_sorted(m_index.begin(), m_index.end(), byId)) {
      std::stable_sort(m_index.begin(), m_index.end(), byId);
    }
    const auto sameId = [](const Entry& a, const Entry& b) { return a.first == b.first; };
    m_index.erase(std::unique(m_index.begin(), m_index.end(), sameId), m_index.end());
  }
  pugi::xml_node Find(std::int32_t id) {
    std::vector<Entry>::const_iterator found = m_index.begin() + m_next;
    if (found == m_index.end() || found->first != id) {
      found = std::lower_bound(
          m_index.cbegin(), m_index.cend(), id,
          [](const Entry& entry, std::int32_t wanted) { return entry.first < wanted; });
    }
    if (found != m_index.end() && found->first == id) {
      m_next = static_cast<std::size_t>(found - m_index.begin()) + 1;
      return found->second;
    }
    const auto appended = m_appended.find(id);
    return appended != m_appended.end() ? appended->second : pugi::xml_node();
  }
  // An appended element stands behind every child that was there before, so
  // it is the first of its id only when no earlier child has that id.
  void Appended(pugi::xml_node element, std::int32_t id) { m_appended.emplace(id, element); }

 private:
  using Entry = std::pair<std::int32_t, pugi::xml_node>;
  std::vector<Entry> m_index;
  std::size_t m_next = 0;
  std::unordered_map<std::int32_t, pugi::xml_node> m_appended;
};

// The full save's part of the categories: every entry of the table is
// written into the first element of its id, appended when there is none.
void SaveAllCategories(pugi::xml_node categories, const MapFlashTable& mapFlash) {
  FirstElementById categoryById(categories);
  for (const auto& entry : mapFlash) {
    pugi::xml_node element = categoryById.Find(entry.first);
    if (!element) {
      element = categories.append_child("Category");
      element.append_attribute("id");
      element.append_attribute("map_flash");
      SetInt(element, "id", entry.first);
      categoryById.Appended(element, entry.first);
    }
    SetFlag(element, "map_flash", entry.second);
  }
}

// The full save writes an entry whole into the first element of its id.
void WriteTypeElement(pugi::xml_node element, TypeAttributes& a, const AlarmTypeSetting& e) {
  SetInt(element, a.id, "id", e.id);
  SetText(element, a.typeName, "name", e.name.c_str());
  SetText(element, a.file, "file", e.file.c_str());
  SetText(element, a.customSound, "custom_sound", e.custom_sound.c_str());
  SetText(element, a.customTextSound, "custom_text_sound", e.custom_text_sound.c_str());
  SetFlag(element, a.mapFlash, "map_flash", e.map_flash);
  SetInt(element, a.playMode, "play_mode", e.play_mode);
}

// An entry the file lacks is appended unless it is optional and plays
// nothing.
bool Appends(const AlarmTypeSetting& e) { return !e.optional_in_file || e.play_mode != 0; }

// The full save's part of the types, after UpdateTypeElements: every entry
// is written whole into the first element of its id; an entry the file
// lacks is appended unless it is optional and plays nothing.
void SaveAllTypes(pugi::xml_node types, const AlarmTypeTable& alarmTypes) {
  FirstElementById typeById(types);
  for (const auto& entry : alarmTypes) {
    const AlarmTypeSetting& e = entry.second;
    pugi::xml_node element = typeById.Find(e.id);
    if (!element) {
      if (!Appends(e)) continue;
      element = types.append_child("Type");
      typeById.Appended(element, e.id);
    }
    TypeAttributes a(element);
    WriteTypeElement(element, a, e);
  }
}

// Tells, for the ids of a group's children in document order, whether an
// earlier child had the same id. While the ids ascend, none did, and nothing
// needs to be kept; the first one out of order has the earlier ones read
// again into a set.
class EarlierIds {
 public:
  explicit EarlierIds(pugi::xml_node group) : m_group(group) {}
  bool Seen(std::int32_t id, pugi::xml_node child) {
    if (m_ascending && (m_none || id > m_last)) {
      m_none = false;
      m_last = id;
      return false;
    }
    if (m_ascending) {
      m_ascending = false;
      for (pugi::xml_node c = m_group.first_child(); c != child; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) m_ids.insert(IdOf(c, 0));
      }
    }
    return !m_ids.insert(id).second;
  }

 private:
  pugi::xml_node m_group;
  bool m_ascending = true;
  bool m_none = true;
  std::int32_t m_last = 0;
  std::unordered_set<std::int32_t> m_ids;
};

// Steps 5 and 6 of the full save in one walk over the children. Each child
// gets what both steps give it, in their order: a Type element first the
// update from the entry of its id, then, if it is the first child of its id,
// the entry of that id whole (of which the update already set all but the id
// and the name). What one step does to a child depends on that child alone,
// so taking the children one by one gives the document and the log records of
// the two steps taken one after the other; the entries that no child took
// are appended at the end, in ascending order.
//
// That holds for a table whose keys are its entries' ids, as the parser makes
// them: an entry is then the one of its id. Every entry is checked as it is
// taken or appended; false as soon as one's key is not its id, and the
// document is then half done: the plain steps must start again from the file.
// (Checking the whole table first would cost a walk of its own, and a walk
// over the nodes of a large map is slow.)
bool UpdateAndSaveAllTypes(pugi::xml_node types, const AlarmTypeTable& alarmTypes,
                           UpdateLog& log) {
  TableCursor cursor(alarmTypes);
  EarlierIds earlier(types);
  // The ids of the entries written whole; ascending when the file is.
  std::vector<std::int32_t> taken;
  taken.reserve(alarmTypes.size());
  bool takenInOrder = true;
  for (pugi::xml_node child = types.first_child(); child; child = child.next_sibling()) {
    // As children("Type") and the search of an id see the children.
    const bool isType = SameText(child.name(), "Type");
    const bool isElement = child.type() == pugi::node_element;
    if (!isType && !isElement) continue;
    TypeAttributes a(child);
    // A file in the table's order holds the next entry's id as its own
    // text: a comparison tells so without the library's conversion, and the
    // id then has nothing to be written.
    const AlarmTypeTable::const_iterator next = cursor.Next();
    const bool idIsNext = a.id && next != cursor.End() &&
                          SameText(a.id->value(), DecimalText(next->first).text);
    const std::int32_t id = idIsNext ? next->first : a.Id(0);
    AlarmTypeTable::const_iterator updated = cursor.End();
    if (isType) {
      const std::int32_t updateId = a.id ? id : -1;
      updated = cursor.Find(updateId);
      if (updated != cursor.End()) UpdateTypeElement(child, a, updateId, updated->second, log);
    }
    if (!isElement || earlier.Seen(id, child)) continue;
    const AlarmTypeTable::const_iterator whole =
        updated != cursor.End() && a.id ? updated : cursor.Find(id);
    if (whole == cursor.End()) continue;
    const AlarmTypeSetting& e = whole->second;
    if (e.id != id) return false;
    takenInOrder = takenInOrder && (taken.empty() || taken.back() < id);
    taken.push_back(id);
    if (whole == updated) {
      if (!idIsNext) SetInt(child, a.id, "id", e.id);
      SetText(child, a.typeName, "name", e.name.c_str());
    } else {
      WriteTypeElement(child, a, e);
    }
  }
  if (taken.size() == alarmTypes.size()) return true;  // every entry taken, and checked
  if (!takenInOrder) std::sort(taken.begin(), taken.end());
  std::vector<std::int32_t>::const_iterator next = taken.begin();
  for (const auto& entry : alarmTypes) {
    const AlarmTypeSetting& e = entry.second;
    if (e.id != entry.first) return false;
    while (next != taken.end() && *next < e.id) ++next;
    if ((next != taken.end() && *next == e.id) || !Appends(e)) continue;
    const pugi::xml_node element = types.append_child("Type");
    TypeAttributes a(element);
    WriteTypeElement(element, a, e);
  }
  return true;
}

// The full save's changes to a loaded document: -1 when it lacks a top-level
// element; 0 when the one walk over the types had to give up (the document is
// then half done); 1 when done.
std::int32_t ApplyFullSave(pugi::xml_document& doc, const MapFlashTable& mapFlash,
                           const AlarmTypeTable& alarmTypes, bool oneWalk, UpdateLog& log) {
  const pugi::xml_node categories = doc.child("MapFlashInfo");
  if (!categories) return -1;
  if (!mapFlash.empty()) SaveAllCategories(categories, mapFlash);
  const pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!types) return -1;
  if (alarmTypes.empty()) return 1;
  if (oneWalk) return UpdateAndSaveAllTypes(types, alarmTypes, log) ? 1 : 0;
  UpdateTypeElements(types, alarmTypes, log);
  SaveAllTypes(types, alarmTypes);
  return 1;
}

}  // namespace

const KeyTable<AlarmLinkInfo>& AlarmConfigManager::Keys() { return kTable; }

// --- The section ------------------------------------------------------------

std::int32_t AlarmConfigManager::SetConfig(const AlarmLinkInfo& config, bool apply) {
  if (!apply) {
    m_pending = config;
    m_pendingMark = true;
    return 0;
  }
  const bool tableChanged = config.MapFlashInfo != m_current.MapFlashInfo;
  const bool flashingChanged = tableChanged || config.EnableMapFlash != m_current.EnableMapFlash ||
                               config.MapFlashDurationTime != m_current.MapFlashDurationTime;
  RaiseChangedKinds(kTable, m_current, config, m_changed);
  if (tableChanged) m_changed[kMapFlashTableKind] = true;
  if (flashingChanged) m_changed[kMapFlashingKind] = true;
  m_current = config;
  m_pending = config;
  SaveAlarmTypeFile();
  m_pendingMark = false;
  return 0;
}

std::int32_t AlarmConfigManager::GetConfig(AlarmLinkInfo& out) const {
  out = m_pendingMark ? m_pending : m_current;
  return 0;
}

void AlarmConfigManager::CancelPendingConfig() {
  m_pending = AlarmLinkInfo();
  m_pendingMark = false;
}

std::int32_t AlarmConfigManager::CommitPendingConfig() {
  RaiseChangedKinds(kTable, m_current, m_pending, m_changed);
  m_current = m_pending;
  m_pendingMark = false;
  SaveAlarmTypeFile();
  return 0;
}

bool AlarmConfigManager::NotifyChanged() { return AnnounceChanges(); }

void AlarmConfigManager::SaveAlarmTypeFile() const {
  SaveAllAlarmSettingDetail(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
                            DataFile("/AlarmTypeInfo.xml"));
}

void AlarmConfigManager::SaveLanguageVariants() const {
  SaveAlarmSettingDetail(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
                         DataFile("/AlarmTypeInfo_zh.xml"));
  SaveAlarmSettingDetail(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
                         DataFile("/AlarmTypeInfo_en.xml"));
}

std::int32_t AlarmConfigManager::PacketJsonValue(Json::Value& doc) const {
  SaveLanguageVariants();
  return PacketJsonValue(doc, m_current);
}

Json::Value AlarmConfigManager::MapFlashJson(const MapFlashTable& mapFlash) {
  Json::Value entries(Json::arrayValue);
  for (const auto& entry : mapFlash) {
    Json::Value element(Json::objectValue);
    element["id"] = std::to_string(entry.first);
    element["flash"] = entry.second ? "1" : "0";
    entries.append(std::move(element));
  }
  return entries;
}

std::int32_t AlarmConfigManager::PacketJsonValue(Json::Value& doc, const AlarmLinkInfo& config) {
  WriteJsonKeys(kTable, {kGroup}, doc, config);
  if (!config.MapFlashInfo.empty()) doc[kGroup]["MapFlashInfo"] = MapFlashJson(config.MapFlashInfo);
  return 0;
}

std::int32_t AlarmConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  WriteXmlKeys(kTable, {kGroup}, parent, m_current);
  SaveLanguageVariants();
  return 0;
}

void AlarmConfigManager::ReadJsonGroup(
    const char* groupName, const Json::Value& group, AlarmLinkInfo& config,
    const std::function<void(MapFlashTable&)>& fillMapFlashFromFile) {
  if (std::strcmp(groupName, kGroup) != 0) return;
  LocalConfigLogical::ReadJsonGroup(kTable, groupName, group, config);
  static const char kMember[] = "MapFlashInfo";
  const Json::Value* entries = group.find(kMember, kMember + sizeof kMember - 1);
  if (entries == nullptr) {
    if (fillMapFlashFromFile) fillMapFlashFromFile(config.MapFlashInfo);
    return;
  }
  if (!entries->isArray()) return;
  static const Json::Value absent;
  MapFlashTable& table = config.MapFlashInfo;
  for (const Json::Value& element : *entries) {
    // A null element has no members, and a missing member reads as 0; an
    // element of any other kind has no members to read and is passed over.
    if (!element.isObject() && !element.isNull()) continue;
    // One walk over the entry's members (two, as this section writes them)
    // costs less than a lookup of each.
    const Json::Value* id = nullptr;
    const Json::Value* flash = nullptr;
    const Json::Value::const_iterator last = element.end();
    for (Json::Value::const_iterator member = element.begin(); member != last; ++member) {
      const char* end = nullptr;
      const char* name = member.memberName(&end);
      const std::size_t length = static_cast<std::size_t>(end - name);
      if (length == 2 && std::memcmp(name, "id", 2) == 0) {
        id = &*member;
      } else if (length == 5 && std::memcmp(name, "flash", 5) == 0) {
        flash = &*member;
      }
    }
    // This section writes both members as decimal text; older documents
    // hold numbers.
    const std::int32_t key = JsonNumberOrDecimalText(id ? *id : absent);
    const bool value = JsonNumberOrDecimalText(flash ? *flash : absent) != 0;
    // Entries come in ascending order as this section writes them.
    if (table.empty() || std::prev(table.end())->first < key) {
      table.emplace_hint(table.end(), key, value);
    } else {
      table[key] = value;
    }
  }
}

bool AlarmConfigManager::ReadXmlKey(const char* name, const char* text, AlarmLinkInfo& config) {
  return LocalConfigLogical::ReadXmlKey(kTable, name, text, config);
}

// --- The alarm type files ---------------------------------------------------

bool AlarmConfigManager::ParseAlarmTypeInfo(const pugi::xml_document& doc,
                                            MapFlashTable& mapFlash,
                                            AlarmTypeTable& alarmTypes) {
  const pugi::xml_node categories = doc.child("MapFlashInfo");
  if (!categories) return false;
  for (pugi::xml_node element : categories.children("Category")) {
    const std::int32_t id = IdOf(element, -1);
    if (id != -1) mapFlash[id] = element.attribute("map_flash").as_int(0) != 0;
  }
  const pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!types) return false;
  for (pugi::xml_node element : types.children("Type")) {
    const std::int32_t id = IdOf(element, -1);
    if (id == -1) continue;
    AlarmTypeSetting& e = alarmTypes[id];
    e.id = id;
    e.play_mode = element.attribute("play_mode").as_int(0);
    e.name = element.attribute("name").as_string("");
    e.file = element.attribute("file").as_string("");
    e.custom_sound = element.attribute("custom_sound").as_string("");
    e.custom_text_sound = element.attribute("custom_text_sound").as_string("");
    e.map_flash = element.attribute("map_flash").as_int(0) != 0;
    e.reserved_flag = false;
    e.optional_in_file = true;
  }
  return true;
}

std::int32_t AlarmConfigManager::SaveAlarmSettingDetail(const MapFlashTable& mapFlash,
                                                        const AlarmTypeTable& alarmTypes,
                                                        const std::string& path) {
  pugi::xml_document doc;
  if (!LoadFile(doc, path)) return -1;
  const pugi::xml_node categories = doc.child("MapFlashInfo");
  if (!categories) return -1;
  for (pugi::xml_node element : categories.children("Category")) {
    const MapFlashTable::const_iterator entry = mapFlash.find(IdOf(element, -1));
    if (entry != mapFlash.end()) SetFlag(element, "map_flash", entry->second);
  }
  const pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!types) return -1;
  UpdateLog log(kSaveVariantFunction, false);
  UpdateTypeElements(types, alarmTypes, log);
  return SaveFile(doc, path, kSaveVariantFunction) ? 1 : 0;
}

std::int32_t AlarmConfigManager::SaveAllAlarmSettingDetail(const MapFlashTable& mapFlash,
                                                           const AlarmTypeTable& alarmTypes,
                                                           const std::string& path) {
  pugi::xml_document doc;
  if (!LoadFile(doc, path)) return -1;
  UpdateLog held(kSaveAllFunction, true);
  std::int32_t applied = ApplyFullSave(doc, mapFlash, alarmTypes, true, held);
  if (applied == 0) {
    // A table whose keys are not all their entries' ids: the plain steps, on
    // the file as it was.
    held.Drop();
    doc.reset();
    if (!LoadFile(doc, path)) return -1;
    UpdateLog direct(kSaveAllFunction, false);
    applied = ApplyFullSave(doc, mapFlash, alarmTypes, false, direct);
  }
  if (applied != 1) return -1;
  held.Release();
  return SaveFile(doc, path, kSaveAllFunction) ? 1 : 0;
}

}  // namespace LocalConfigLogical
