/*
 * Copies the categories and then the types of a loaded alarm type document into the caller's
 * tables, merging by id into what they already hold.
 */
#include "AlarmTypeFile.h"

namespace LocalConfigLogical {

bool AlarmTypeFile::Parse(const pugi::xml_document& doc, MapFlashTable& mapFlash,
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
    // Creates the entry or reuses the one with this id. Key and id field end up equal, which
    // SaveAll's single walk over the types depends on.
    AlarmTypeSetting& e = alarmTypes[id];
    e.id = id;
    e.play_mode = element.attribute("play_mode").as_int(0);
    e.name = element.attribute("name").as_string("");
    e.file = element.attribute("file").as_string("");
    e.custom_sound = element.attribute("custom_sound").as_string("");
    e.custom_text_sound = element.attribute("custom_text_sound").as_string("");
    e.map_flash = element.attribute("map_flash").as_int(0) != 0;
    e.reserved_flag = false;
    // Lets SaveAll leave the type out of a file that lacks it while its play mode is 0.
    e.optional_in_file = true;
  }
  return true;
}

}  // namespace LocalConfigLogical
