/*
 * Holds the single accessor object of each section and hands them out through the common
 * SectionAccess interface. They are built on the first call of All and live until the program
 * exits, so callers may keep the pointers and references without owning them.
 */
#include "SectionCatalog.h"

#include "SectionFields.h"
#include "ToolError.h"
#include "TypedSectionAccess.h"

using namespace LocalConfigLogical;

const std::vector<const SectionAccess*>& SectionCatalog::All() {
  static const TypedSectionAccess<GeneralConfigInfo, IGeneralConfig> general(
      "General", LocalConfigType::General, GeneralFields());
  static const TypedSectionAccess<VideoConfigInfo, IVideoConfig> video(
      "Video", LocalConfigType::Video, VideoFields());
  static const TypedSectionAccess<FileStorageInfo, IFileStorageConfig> fileStorage(
      "FileStorage", LocalConfigType::FileStorage, FileStorageFields());
  static const TypedSectionAccess<AlarmLinkInfo, IAlarmConfig> alarm(
      "Alarm", LocalConfigType::Alarm, AlarmFields());
  static const TypedSectionAccess<KeyConfigInfo, IKeyConfig> key("Key", LocalConfigType::Key,
                                                                 KeyFields());
  static const TypedSectionAccess<TvWallConfigInfo, ITvWallConfig> tvWall(
      "TvWall", LocalConfigType::TvWall, TvWallFields());
  // This order carries over to FieldKeys::All, DocumentFields::Read and Names; a section left out
  // here would be missing from all of them and unknown to Find.
  static const std::vector<const SectionAccess*> all = {&general, &video, &fileStorage,
                                                        &alarm,   &key,   &tvWall};
  return all;
}

// The match is exact, including case: "video" throws. Callers need no null check, since a name
// without a section never returns.
const SectionAccess& SectionCatalog::Find(const std::string& name) {
  for (const SectionAccess* section : All()) {
    if (name == section->Name()) return *section;
  }
  throw ToolError::Failed("no such section '" + name + "' (sections: " + Names() + ")");
}

std::string SectionCatalog::Names() {
  std::string names;
  for (const SectionAccess* section : All()) {
    if (!names.empty()) names += ", ";
    names += section->Name();
  }
  return names;
}
