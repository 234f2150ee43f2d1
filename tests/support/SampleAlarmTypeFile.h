// A small alarm type file: categories 1 (off) and 3 (on), types 10 and 11.
#pragma once

// Two top-level elements follow the declaration, so whatever reads this text must accept more than
// one root. Type 10 and category 3 have map_flash on, type 11 and category 1 off, giving tests
// both values in each list.
inline const char* SampleAlarmTypeFile() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<AlarmTypeInfo>\n"
         "\t<Type id=\"10\" name=\"Motion\" file=\"motion.wav\" custom_sound=\"\" "
         "custom_text_sound=\"\" map_flash=\"1\" play_mode=\"1\" />\n"
         "\t<Type id=\"11\" name=\"Tamper\" file=\"tamper.wav\" custom_sound=\"\" "
         "custom_text_sound=\"\" map_flash=\"0\" play_mode=\"0\" />\n"
         "</AlarmTypeInfo>\n"
         "<MapFlashInfo>\n"
         "\t<Category id=\"1\" map_flash=\"0\" />\n"
         "\t<Category id=\"3\" map_flash=\"1\" />\n"
         "</MapFlashInfo>\n";
}
