#include "SectionFields.h"

#include "TextTable.h"

using namespace LocalConfigLogical;

namespace {

using G = GeneralConfigInfo;
using V = VideoConfigInfo;
using F = FileStorageInfo;
using A = AlarmLinkInfo;
using K = KeyConfigInfo;
using T = TvWallConfigInfo;

// MapFlashInfo: "id:flash" pairs, flash 1 or 0, in ascending category id.
std::string MapFlashText(const A& record, const char* separator) {
  if (record.MapFlashInfo.empty()) return "(empty)";
  std::string text;
  for (const auto& entry : record.MapFlashInfo) {
    if (!text.empty()) text += separator;
    text += std::to_string(entry.first) + ":" + (entry.second ? "1" : "0");
  }
  return text;
}

std::string MapFlashSummary(const A& record) { return MapFlashText(record, ","); }

std::string MapFlashListing(const A& record) { return MapFlashText(record, "\n"); }

std::string AlarmTypeSummary(const A& record) {
  const std::size_t count = record.AlarmTypeInfo.size();
  return std::to_string(count) + (count == 1 ? " type" : " types");
}

std::string AlarmTypeFullListing(const A& record) {
  std::string listing = AlarmTypeListing(record.AlarmTypeInfo);
  if (!listing.empty() && listing.back() == '\n') listing.pop_back();
  return listing;
}

}  // namespace

const std::vector<FieldRow<G>>& GeneralFields() {
  static const std::vector<FieldRow<G>> rows = FieldsOf(GeneralKeyTable());
  return rows;
}

const std::vector<FieldRow<V>>& VideoFields() {
  static const std::vector<FieldRow<V>> rows = FieldsOf(VideoKeyTable());
  return rows;
}

const std::vector<FieldRow<F>>& FileStorageFields() {
  static const std::vector<FieldRow<F>> rows = FieldsOf(FileStorageKeyTable());
  return rows;
}

// The two tables are kept apart from the document's keys: the map-flash
// table as an array of its own, the per-type table in the alarm type file.
const std::vector<FieldRow<A>>& AlarmFields() {
  static const std::vector<FieldRow<A>> rows = FieldsOf(
      AlarmKeyTable(),
      {TableField("MapFlashInfo", &A::MapFlashInfo, &MapFlashSummary, &MapFlashListing),
       TableField("AlarmTypeInfo", &A::AlarmTypeInfo, &AlarmTypeSummary, &AlarmTypeFullListing)});
  return rows;
}

const std::vector<FieldRow<K>>& KeyFields() {
  static const std::vector<FieldRow<K>> rows = FieldsOf(KeyKeyTable());
  return rows;
}

const std::vector<FieldRow<T>>& TvWallFields() {
  static const std::vector<FieldRow<T>> rows = FieldsOf(TvWallKeyTable());
  return rows;
}

std::string AlarmTypeListing(const AlarmTypeTable& types) {
  TextTable table(
      {"ID", "NAME", "PLAY_MODE", "MAP_FLASH", "FILE", "CUSTOM_SOUND", "CUSTOM_TEXT_SOUND"});
  for (const auto& entry : types) {
    const AlarmTypeSetting& type = entry.second;
    table.AddRow({std::to_string(type.id), type.name, std::to_string(type.play_mode),
                  type.map_flash ? "1" : "0", type.file, type.custom_sound,
                  type.custom_text_sound});
  }
  return table.Render();
}
