#include "AlarmTypeFileSave.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "AlarmTypeFile.h"
#include "LogSource.h"
#include "XmlFileSaver.h"

namespace LocalConfigLogical {

namespace {

// The names the records of these saves carry: those of the section's saves
// from before they had a file of their own, which readers of the log know.
constexpr const char* kSource = "src/Logical/LocalConfigLogical/AlarmConfigManager";
constexpr const char* kSaveAllFunction =
    "LocalConfigLogical::AlarmConfigManager::SaveAllAlarmSettingDetail";
constexpr const char* kUpdateExistingFunction =
    "LocalConfigLogical::AlarmConfigManager::SaveAlarmSettingDetail";

// --- Loading and storing the file --------------------------------------------

bool LoadFile(pugi::xml_document& doc, const std::string& path) {
  return static_cast<bool>(doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto));
}

// A save that fails leaves the file as it was (or, written in place, as far
// as it got); the log says which file and why, since the callers drop the
// answer.
bool StoreFile(const pugi::xml_document& doc, const std::string& path, const char* function) {
  std::string failure;
  if (XmlFileSaver::Save(doc, path, failure)) return true;
  LC_LOG(kSource, function, 2, "Alarm type file %s not saved: %s", path.c_str(), failure.c_str());
  return false;
}

// --- Comparing and writing attributes ------------------------------------------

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

// `text` beginning with `prefix`.
bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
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

// The first attribute of each name that the saves touch on a Type element,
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

// --- The records of changed values ---------------------------------------------

// Where the updates of Type elements log the values they change, in the
// order they change them: straight to the log, or held back until the walk
// that made them is known to stand (SaveAll's one walk gives way to the plain
// steps on a table it cannot stand for, and the plain steps log anew).
class UpdateLog {
 public:
  enum class Records { kWrite, kHold };
  // `function` names the save in the records.
  UpdateLog(const char* function, Records records)
      : m_function(function), m_hold(records == Records::kHold) {}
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

// --- Finding entries and elements by id ----------------------------------------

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

// SaveAll looks an id up as "the first child element, whatever its name,
// whose id reads as that number (0 when absent)". Built once per group
// instead of searching the children for every entry, which would make a save
// quadratic in the size of the file: the first child of each id, sorted by
// id. The table asks in ascending order, so the entry after the last one
// found is tried before a binary search.
class FirstElementById {
 public:
  explicit FirstElementById(pugi::xml_node group) {
    for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) {
        m_index.emplace_back(AlarmTypeFile::IdOf(child, 0), child);
      }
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
        if (c.type() == pugi::node_element) m_ids.insert(AlarmTypeFile::IdOf(c, 0));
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

// --- What the saves do to a loaded document ------------------------------------

// UpdateExisting's change to the categories: each Category element whose id
// has a map-flash entry takes its flag.
void UpdateExistingCategories(pugi::xml_node categories, const MapFlashTable& mapFlash) {
  for (pugi::xml_node element : categories.children("Category")) {
    const MapFlashTable::const_iterator entry = mapFlash.find(AlarmTypeFile::IdOf(element, -1));
    if (entry != mapFlash.end()) SetFlag(element, "map_flash", entry->second);
  }
}

// SaveAll's change to the categories: every entry of the table is written
// into the first element of its id, appended when there is none.
void WriteEveryCategory(pugi::xml_node categories, const MapFlashTable& mapFlash) {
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

// Updates one Type element from the entry of its id `id`, logging the
// values that change; both saves update a Type element so.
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

// Every Type element whose id (-1 when absent) has an entry is updated from
// it: all of UpdateExisting's change to the types, and the first of SaveAll's
// two plain steps over them.
void UpdateExistingTypes(pugi::xml_node types, const AlarmTypeTable& alarmTypes, UpdateLog& log) {
  if (alarmTypes.empty()) return;  // no element would find an entry
  TableCursor cursor(alarmTypes);
  for (pugi::xml_node element : types.children("Type")) {
    TypeAttributes a(element);
    const std::int32_t id = a.Id(-1);
    const AlarmTypeTable::const_iterator entry = cursor.Find(id);
    if (entry != cursor.End()) UpdateTypeElement(element, a, id, entry->second, log);
  }
}

// An entry is written whole into the first element of its id.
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

// The second of SaveAll's plain steps over the types, after
// UpdateExistingTypes: every entry is written whole into the first child of
// its id, whatever its name; an entry the file lacks is appended as a Type
// if Appends says so.
void WriteEveryTypeWhole(pugi::xml_node types, const AlarmTypeTable& alarmTypes) {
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

// UpdateExistingTypes and then WriteEveryTypeWhole in one walk over the
// children. Each child gets what both give it, in their order: a Type
// element first the update from the entry of its id, then, if it is the
// first child of its id, the entry of that id whole (of which the update
// already set all but the id and the name). What either does to a child
// depends on that child alone, so taking the children one by one gives the
// document and the log records of the two taken one after the other; the
// entries that no child took are appended at the end, in ascending order.
//
// That holds for a table whose keys are its entries' ids, as the parser makes
// them: an entry is then the one of its id. Every entry is checked as it is
// taken or appended; false as soon as one's key is not its id, and the
// document is then half done: the plain steps must start again from the file.
// (Checking the whole table first would cost a walk of its own, and a walk
// over the nodes of a large map is slow.)
bool UpdateAndWriteTypesInOneWalk(pugi::xml_node types, const AlarmTypeTable& alarmTypes,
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

// How SaveAll goes over the types: UpdateAndWriteTypesInOneWalk, which may
// give up, or the plain steps, which always finish.
enum class TypesWalk { kOneWalk, kPlainSteps };

enum class Applied {
  kElementMissing,  // a top-level element is missing
  kGaveUp,          // the one walk gave up; the document is half done
  kDone,
};

// SaveAll's changes to a loaded document: WriteEveryCategory, then, over the
// types, UpdateExistingTypes and WriteEveryTypeWhole as `walk` says.
Applied ApplySaveAll(pugi::xml_document& doc, const MapFlashTable& mapFlash,
                     const AlarmTypeTable& alarmTypes, TypesWalk walk, UpdateLog& log) {
  const pugi::xml_node categories = doc.child("MapFlashInfo");
  if (!categories) return Applied::kElementMissing;
  if (!mapFlash.empty()) WriteEveryCategory(categories, mapFlash);
  const pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!types) return Applied::kElementMissing;
  if (alarmTypes.empty()) return Applied::kDone;
  if (walk == TypesWalk::kOneWalk) {
    return UpdateAndWriteTypesInOneWalk(types, alarmTypes, log) ? Applied::kDone : Applied::kGaveUp;
  }
  UpdateExistingTypes(types, alarmTypes, log);
  WriteEveryTypeWhole(types, alarmTypes);
  return Applied::kDone;
}

}  // namespace

std::int32_t AlarmTypeFileSave::SaveAll(const MapFlashTable& mapFlash,
                                        const AlarmTypeTable& alarmTypes, const std::string& path) {
  pugi::xml_document doc;
  if (!LoadFile(doc, path)) return -1;
  UpdateLog held(kSaveAllFunction, UpdateLog::Records::kHold);
  Applied applied = ApplySaveAll(doc, mapFlash, alarmTypes, TypesWalk::kOneWalk, held);
  if (applied == Applied::kGaveUp) {
    // A table whose keys are not all their entries' ids: the plain steps, on
    // the file as it was.
    held.Drop();
    doc.reset();
    if (!LoadFile(doc, path)) return -1;
    UpdateLog direct(kSaveAllFunction, UpdateLog::Records::kWrite);
    applied = ApplySaveAll(doc, mapFlash, alarmTypes, TypesWalk::kPlainSteps, direct);
  }
  if (applied != Applied::kDone) return -1;
  held.Release();
  return StoreFile(doc, path, kSaveAllFunction) ? 1 : 0;
}

std::int32_t AlarmTypeFileSave::UpdateExisting(const MapFlashTable& mapFlash,
                                               const AlarmTypeTable& alarmTypes,
                                               const std::string& path) {
  pugi::xml_document doc;
  if (!LoadFile(doc, path)) return -1;
  const pugi::xml_node categories = doc.child("MapFlashInfo");
  if (!categories) return -1;
  UpdateExistingCategories(categories, mapFlash);
  const pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!types) return -1;
  UpdateLog log(kUpdateExistingFunction, UpdateLog::Records::kWrite);
  UpdateExistingTypes(types, alarmTypes, log);
  return StoreFile(doc, path, kUpdateExistingFunction) ? 1 : 0;
}

}  // namespace LocalConfigLogical
