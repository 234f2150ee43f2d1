// Writes the alarm link section's two tables into an alarm type file (the
// file is described in AlarmTypeFile.h). There are two saves:
//
// - SaveAll, of "AlarmTypeInfo.xml" whenever the section's record becomes
//   current: every map-flash entry and every alarm type of the tables is
//   written, and the categories and types the file lacks are added;
// - UpdateExisting, of the language variants whenever the section is
//   written for storage: the categories and types the file has are updated
//   from the tables, and nothing is added.
//
// Each loads the file, changes its document in memory and stores it with
// XmlFileSaver, which leaves a file alone when it holds the bytes already.
// What a save changes in a Type element's play mode or custom sound is
// logged (level 4), one record per value in document order, and a save that
// fails says why (level 2): the callers drop the answer. The records carry
// the source and function names that the section's saves have always
// logged under, for whoever reads the log.
//
// No state is kept between calls: the caller owns the tables and names the
// file; the document lives within the call, on the caller's thread. The
// section manager calls both from its operations, which do not overlap;
// two saves of one file at once are not supported.
#pragma once

#include <cstdint>
#include <string>

#include <local_config/IAlarmConfig.h>

namespace LocalConfigLogical {

class AlarmTypeFileSave {
 public:
  // Writes both tables into the file at `path`, in this order:
  //
  // - every map-flash entry into the first child of MapFlashInfo with its
  //   id (a missing id reads as 0), whatever that child's name, or into a
  //   Category appended for it;
  // - every Type element of AlarmTypeInfo whose id has an alarm type entry
  //   gets that entry's play mode, file, custom sound and text, and map
  //   flash, logged as UpdateExisting logs them;
  // - every alarm type entry is then written whole into the first child of
  //   AlarmTypeInfo with its id, whatever that child's name, or into a Type
  //   appended for it, unless the entry is optional in the file and plays
  //   nothing.
  //
  // -1: the file does not load, or a top-level element is missing (the file
  // is untouched); 1: saved; 0: the store failed, among others on a file
  // that may not be written, and was logged.
  static std::int32_t SaveAll(const MapFlashTable& mapFlash, const AlarmTypeTable& alarmTypes,
                              const std::string& path);

  // Updates the Category and Type elements that the file at `path` has, each
  // from the entry of its id: a Category's map flash, a Type's values as
  // SaveAll updates them. Adds nothing and leaves elements without an entry
  // alone. Results as for SaveAll.
  static std::int32_t UpdateExisting(const MapFlashTable& mapFlash,
                                     const AlarmTypeTable& alarmTypes, const std::string& path);
};

}  // namespace LocalConfigLogical
