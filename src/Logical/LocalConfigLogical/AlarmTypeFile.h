// Reads an alarm type file into the alarm link section's two tables.
//
// The alarm type files are the client's list of alarm categories and types,
// kept in the local data directory: "AlarmTypeInfo.xml", which the section
// reads its table of types from, and its language variants
// "AlarmTypeInfo_zh.xml" and "AlarmTypeInfo_en.xml". Each file's document
// holds two top-level elements, in either order:
//
//   MapFlashInfo    Category children: id, map_flash ("1" or "0")
//   AlarmTypeInfo   Type children: id, name, file, custom_sound,
//                   custom_text_sound, map_flash, play_mode
//
// and may hold anything else beside them (other top-level elements, other
// children, other attributes), which every reader and save leaves as it is.
// An id is the integer its attribute reads as (IdOf).
//
// This class is the reader: the store calls it with the document of a loaded
// "AlarmTypeInfo.xml"; AlarmTypeFileSave writes the tables back. It keeps
// no state: the caller owns the document and the tables, and the parser runs
// on the caller's thread.
#pragma once

#include <cstdint>

#include <pugixml.hpp>

#include <local_config/IAlarmConfig.h>

namespace LocalConfigLogical {

class AlarmTypeFile {
 public:
  // Reads `doc` into both tables: each Category whose id is given and not
  // -1 sets the map-flash entry of that id, each such Type the alarm type of
  // that id (an attribute it lacks reads as 0 or empty; the entry is
  // optional in the file and has no reserved flag). Of elements sharing an
  // id the last one wins; entries the file does not mention stay. False when
  // a top-level element is missing (the categories may then have been read).
  static bool Parse(const pugi::xml_document& doc, MapFlashTable& mapFlash,
                    AlarmTypeTable& alarmTypes);

  // The id of an element of the file: its id attribute as an integer,
  // `absent` when it has none. The parser and the updates of elements the
  // file has take -1 for "no id"; the full save looks a missing id up as 0.
  static std::int32_t IdOf(pugi::xml_node element, std::int32_t absent) {
    return element.attribute("id").as_int(absent);
  }
};

}  // namespace LocalConfigLogical
