/*
 * Moves alarm link records between a pending and a current slot and carries the current one to
 * JSON, XML and the alarm type files. A record handed in without apply waits in the pending slot,
 * where GetConfig shows it, until it is committed or cancelled; the writers for storage read the
 * current record alone. Both ways of making a record current replace it first and save the file
 * afterwards, since the save takes its tables from the current record. The JSON reader fills the
 * caller's record and leaves the manager's state untouched.
 */
#include "AlarmConfigManager.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include <host/GlobalDataCenter.h>

#include "AlarmTypeFileSave.h"

namespace LocalConfigLogical {

namespace {

const char* const kGroup = kAlarmGroup;

// Kinds that the key table does not cover.
constexpr int kMapFlashTableKind = 17;
constexpr int kMapFlashingKind = 18;

const KeyTable<AlarmLinkInfo>& kTable = AlarmKeyTable();

// The directory and name are joined as they are, so a name must bring its own leading slash.
std::string DataFile(const char* name) {
  return Common::CGlobalDataCenter::GetInstance()->GetLocalDataDirPath() + name;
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
  // Compared before Replace overwrites the current record; afterwards no difference would be left
  // to see.
  const bool tableChanged = config.MapFlashInfo != m_current.MapFlashInfo;
  // A table change counts as a flashing change too: a new entry raises kinds 17 and 18, a new
  // duration alone just 18 of these two.
  const bool flashingChanged = tableChanged || config.EnableMapFlash != m_current.EnableMapFlash ||
                               config.MapFlashDurationTime != m_current.MapFlashDurationTime;
  Replace(config);
  if (tableChanged) m_changed[kMapFlashTableKind] = true;
  if (flashingChanged) m_changed[kMapFlashingKind] = true;
  // Keeps the pending slot in step, so that a CommitPendingConfig with nothing newer handed in
  // puts this record back and not an older one.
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
  Replace(m_pending);
  m_pendingMark = false;
  SaveAlarmTypeFile();
  return 0;
}

void AlarmConfigManager::SaveAlarmTypeFile() const {
  AlarmTypeFileSave::SaveAll(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
                             DataFile("/AlarmTypeInfo.xml"));
}

void AlarmConfigManager::SaveLanguageVariants() const {
  // UpdateExisting adds no elements and does not write the types' names, so each variant keeps its
  // own wording.
  AlarmTypeFileSave::UpdateExisting(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
                                    DataFile("/AlarmTypeInfo_zh.xml"));
  AlarmTypeFileSave::UpdateExisting(m_current.MapFlashInfo, m_current.AlarmTypeInfo,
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
  Base::PacketJsonValue(doc, config);
  // An empty table leaves the member out, and ReadJsonGroup then asks for the table from the file
  // when it reads the group back.
  if (!config.MapFlashInfo.empty()) doc[kGroup]["MapFlashInfo"] = MapFlashJson(config.MapFlashInfo);
  return 0;
}

std::int32_t AlarmConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  Base::PacketXmlDoc(parent);
  SaveLanguageVariants();
  return 0;
}

void AlarmConfigManager::ReadJsonGroup(
    const char* groupName, const Json::Value& group, AlarmLinkInfo& config,
    const std::function<void(MapFlashTable&)>& fillMapFlashFromFile) {
  if (std::strcmp(groupName, kGroup) != 0) return;
  Base::ReadJsonGroup(groupName, group, config);
  static const char kMember[] = "MapFlashInfo";
  // The name is passed as a range, hence its length of 12 without the closing zero. The answer is
  // null just for a missing member; one that is present but holds a JSON null ends at the array
  // test and does not ask the file.
  const Json::Value* entries = group.find(kMember, kMember + sizeof kMember - 1);
  if (entries == nullptr) {
    if (fillMapFlashFromFile) fillMapFlashFromFile(config.MapFlashInfo);
    return;
  }
  if (!entries->isArray()) return;
  static const Json::Value absent;
  // The array is merged into the table as handed in: ids it does not mention keep their flags.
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
      // A hinted insert would keep an existing entry, so an id that is not above the last is
      // assigned instead. Of ids 3, 7, 7 the first two are appended and the second 7 overwrites
      // the flag of the first.
      table[key] = value;
    }
  }
}

}  // namespace LocalConfigLogical
