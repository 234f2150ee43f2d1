#include "SectionCatalog.h"

#include "SectionFields.h"
#include "SectionKeyTables.h"
#include "ToolError.h"
#include "TypedSectionAccess.h"

using namespace LocalConfigLogical;

const std::vector<const SectionAccess*>& SectionCatalog::All() {
  static const TypedSectionAccess<GeneralConfigInfo, IGeneralConfig> general(
      "General", LocalConfigType::General, GeneralFields(), GeneralKeyTable());
  static const TypedSectionAccess<VideoConfigInfo, IVideoConfig> video(
      "Video", LocalConfigType::Video, VideoFields(), VideoKeyTable());
  static const TypedSectionAccess<FileStorageInfo, IFileStorageConfig> fileStorage(
      "FileStorage", LocalConfigType::FileStorage, FileStorageFields(), FileStorageKeyTable());
  static const TypedSectionAccess<AlarmLinkInfo, IAlarmConfig> alarm(
      "Alarm", LocalConfigType::Alarm, AlarmFields(), AlarmKeyTable());
  static const TypedSectionAccess<KeyConfigInfo, IKeyConfig> key("Key", LocalConfigType::Key,
                                                                 KeyFields(), KeyKeyTable());
  static const TypedSectionAccess<TvWallConfigInfo, ITvWallConfig> tvWall(
      "TvWall", LocalConfigType::TvWall, TvWallFields(), TvWallKeyTable());
  static const std::vector<const SectionAccess*> all = {&general, &video, &fileStorage,
                                                        &alarm,   &key,   &tvWall};
  return all;
}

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
