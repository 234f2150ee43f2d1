// The alarm link section's manager: its current, pending and default
// AlarmLinkInfo, the pending mark, the change flags of kinds 0 to 18 and the
// observers. Making a record current writes its two tables into the alarm
// type file "AlarmTypeInfo.xml" (AlarmTypeFileSave::SaveAll); writing the
// section for storage also updates the file's two language variants
// (AlarmTypeFileSave::UpdateExisting). The files lie in the local data
// directory; reading them is the store's (AlarmTypeFile).
//
// The change flags of the table's kinds, the announcement and the legacy XML
// key reader are SectionManager's, driven by the key table. The section's
// own are the pending record, the map-flash kinds 17 and 18 and its JSON
// member MapFlashInfo (which the key table does not cover), and the alarm
// type file saves around its writers.
//
// The store creates the manager and owns it through a shared pointer (see
// ConfigManager); the section's facade, AlarmConfig, holds a plain pointer
// to it. Its operations, the saves of the alarm type files among them, run
// on the caller's thread and must not overlap one another or the store's;
// observers alone may come and go from any thread (ObserverList).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include <json/json.h>
#include <pugixml.hpp>

#include <local_config/IAlarmConfig.h>

#include "SectionManager.h"

namespace LocalConfigLogical {

class AlarmConfigManager final
    : public SectionManager<AlarmConfigManager, AlarmLinkInfo, IAlarmConfigObserver, 19> {
 public:
  static const KeyTable<AlarmLinkInfo>& Keys();
  static constexpr std::initializer_list<const char*> kGroups = {kAlarmGroup};
  static constexpr std::initializer_list<std::size_t> kQuietWithholds = {};

  AlarmConfigManager() = default;

  // With `apply` false `config` becomes the pending record and nothing else
  // happens. With `apply` true it becomes current (and pending), raises the
  // kinds in which it differs from the current record, and the alarm type
  // file is saved.
  std::int32_t SetConfig(const AlarmLinkInfo& config, bool apply);
  // The pending record while one is pending, else the current one.
  std::int32_t GetConfig(AlarmLinkInfo& out) const;
  // Drops the pending record: it goes back to the built-in defaults.
  void CancelPendingConfig();
  // Makes the pending record current, whether or not one was handed in;
  // raises kinds 1 to 16 only and saves the alarm type file.
  std::int32_t CommitPendingConfig();

  // Updates the language variants of the alarm type file from the current
  // record, then writes the record into `doc`.
  std::int32_t PacketJsonValue(Json::Value& doc) const;
  // Writes `config` into `doc`; touches no file.
  static std::int32_t PacketJsonValue(Json::Value& doc, const AlarmLinkInfo& config);
  // The JSON form of a map-flash table: one object per entry in ascending id
  // order, "id" and "flash" ("1" or "0") as texts.
  static Json::Value MapFlashJson(const MapFlashTable& mapFlash);
  // Appends the current record's keys under AlarmLink of `parent`, then
  // updates the language variants of the alarm type file.
  std::int32_t PacketXmlDoc(pugi::xml_node& parent) const;

  // Reader of the JSON group `groupName` (an object). When an AlarmLink group
  // has no MapFlashInfo member at all, `fillMapFlashFromFile` is asked to
  // fill the map-flash table (the store reads it from the alarm type file).
  static void ReadJsonGroup(const char* groupName, const Json::Value& group,
                            AlarmLinkInfo& config,
                            const std::function<void(MapFlashTable&)>& fillMapFlashFromFile);

 private:
  using Base = SectionManager<AlarmConfigManager, AlarmLinkInfo, IAlarmConfigObserver, 19>;

  // Write the current record's tables into the alarm type file, and into
  // its language variants; a failure is logged by the save and not answered.
  void SaveAlarmTypeFile() const;
  void SaveLanguageVariants() const;

  AlarmLinkInfo m_pending;
  bool m_pendingMark = false;
};

}  // namespace LocalConfigLogical
