// What the six section managers do the same way, driven by each section's
// key table: taking a new record and raising the kinds in which it differs,
// announcing the raised kinds, writing a record into either document form
// and reading one back from it.
//
// A section manager derives from SectionManager<itself, Record, Observer,
// KindCount> and keeps only what is its own. It gives the template:
//
//   static const KeyTable<Record>& Keys();
//       its key table (SectionKeyTables.h), defined in the section's .cpp;
//   static constexpr std::initializer_list<const char*> kGroups;
//       the JSON groups both writers create, in the order the legacy XML
//       writer takes or appends their elements;
//   static constexpr std::initializer_list<std::size_t> kQuietWithholds;
//       the kinds that NotifyChanged(true) clears without a notification
//       (empty when the store's `quiet` does not apply to the section).
//
// A section whose record or documents need more than its table (the file
// storage section's directories, the alarm section's pending record, map-
// flash table and alarm type files) declares its own member of the same
// name, which hides the one here, and may call the one here for the part
// that the table drives.
//
// Ownership and threads are ConfigManager's: the store holds each manager by
// a shared pointer, the section's facade holds a plain pointer to it, and the
// operations run on the caller's thread. Every member here is resolved at
// compile time; none adds a virtual call to the readers, the writers or the
// change flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <json/json.h>
#include <pugixml.hpp>

#include "ConfigManager.h"
#include "SectionKeyTables.h"

namespace LocalConfigLogical {

template <class Section, class Record, class Observer, std::size_t KindCount>
class SectionManager : public ConfigManager<Record, Observer, KindCount> {
 public:
  using Kinds = typename ConfigManager<Record, Observer, KindCount>::Kinds;

  // Makes `config` current, raising the kinds in which it differs from the
  // current record; a kind that no row names is never raised.
  std::int32_t SetConfig(const Record& config) {
    Replace(config);
    return 0;
  }

  // Clears every raised flag in ascending kind order and posts one
  // notification for each; with `quiet`, the section's kQuietWithholds are
  // cleared without one. True when any flag was raised, withheld or not.
  bool NotifyChanged(bool quiet = false) {
    Kinds withheld;
    if (quiet) {
      for (const std::size_t kind : Section::kQuietWithholds) withheld.set(kind);
    }
    return this->AnnounceChanges(withheld);
  }

  // Writes the current record into `doc`, keeping the members of its groups
  // that the table does not name.
  std::int32_t PacketJsonValue(Json::Value& doc) const {
    return Section::PacketJsonValue(doc, this->m_current);
  }
  static std::int32_t PacketJsonValue(Json::Value& doc, const Record& config) {
    WriteJsonKeys(Section::Keys(), Section::kGroups, doc, config);
    return 0;
  }
  // Appends the current record's keys to the section's group elements of
  // `parent` in the legacy XML form, reusing the group elements it has.
  std::int32_t PacketXmlDoc(pugi::xml_node& parent) const {
    WriteXmlKeys(Section::Keys(), Section::kGroups, parent, this->m_current);
    return 0;
  }

  // Readers of a stored document, which the store calls with the records it
  // fills: the keys of JSON group `groupName` (an object), and one legacy
  // XML key element (false when the name is not one of this section's keys).
  static void ReadJsonGroup(const char* groupName, const Json::Value& group, Record& config) {
    LocalConfigLogical::ReadJsonGroup(Section::Keys(), groupName, group, config);
  }
  static bool ReadXmlKey(const char* name, const char* text, Record& config) {
    return LocalConfigLogical::ReadXmlKey(Section::Keys(), name, text, config);
  }

 protected:
  SectionManager() = default;

  // Raises the kinds in which `next` differs from the current record, then
  // makes it current.
  void Replace(const Record& next) {
    RaiseChangedKinds(Section::Keys(), this->m_current, next, this->m_changed);
    this->m_current = next;
  }
};

}  // namespace LocalConfigLogical
