/*
 * Prepares the input of a benchmark: a temporary directory registered with the process-wide data
 * centre, generated XML alarm type files, and a filled configuration with its JSON document. The
 * directory comes first, because the file writer and the configuration builder both put their
 * content under it. The XML is built as a pugixml tree and saved to a string, which is then
 * written out once for each file name. The JSON builder touches no file and reads only the
 * configuration it is given, so it can be run and timed on its own.
 */
#include "support/Documents.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <boost/filesystem.hpp>
#include <pugixml.hpp>

#include <host/GlobalDataCenter.h>

namespace bench {

namespace {

// Collects what pugixml saves. The library hands over its output in pieces, so each call appends
// to what is there.
class StringWriter final : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
  }
  std::string bytes;
};

// Takes the first base that is a directory and in which mkdtemp succeeds, so a /dev/shm that
// exists but cannot be written falls through to /tmp. Throws when neither works.
std::string MakeTemporaryDirectory() {
  for (const char* base : {"/dev/shm", "/tmp"}) {
    struct stat status;
    if (stat(base, &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    std::string pattern = std::string(base) + "/lc-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends in a
    // null character.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) return buffer.data();
  }
  throw std::runtime_error("no temporary directory for the benchmarks");
}

}  // namespace

// The path is set on a process-wide singleton, so an object created later redirects the data
// centre to its own directory. Create this before anything that asks the data centre for the path.
BenchDataDir::BenchDataDir() : m_path(MakeTemporaryDirectory()) {
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(m_path);
}

// The overload with an error code is used so that a failed removal does not throw out of the
// destructor.
BenchDataDir::~BenchDataDir() {
  boost::system::error_code ignored;
  boost::filesystem::remove_all(m_path, ignored);
}

void BenchDataDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out << content;
}

// Returns 0 both for an empty file and for one whose size cannot be read, such as a missing one.
std::size_t BenchDataDir::SizeOf(const std::string& name) const {
  boost::system::error_code error;
  const auto size = boost::filesystem::file_size(File(name), error);
  return error ? 0 : static_cast<std::size_t>(size);
}

// Every value follows from the index, so equal arguments give equal text. Index 3, for example,
// gives id 1003, sounds/alarm_1003.wav, a custom sound, map_flash 1 and play_mode 0.
std::string AlarmTypeFileText(int types, int categories, const char* language) {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node typeList = doc.append_child("AlarmTypeInfo");
  for (int i = 0; i < types; ++i) {
    const int id = 1000 + i;
    const std::string number = std::to_string(id);
    pugi::xml_node type = typeList.append_child("Type");
    type.append_attribute("id") = id;
    // pugixml copies the value it is assigned, so the temporary string needs to live only until
    // the end of the statement.
    type.append_attribute("name") = (std::string("Alarm type ") + number + " " + language).c_str();
    type.append_attribute("file") = ("sounds/alarm_" + number + ".wav").c_str();
    // Every third type, starting with the first, has a custom sound; the others carry the
    // attribute with an empty value rather than lacking it.
    type.append_attribute("custom_sound") =
        i % 3 == 0 ? ("/home/operator/sounds/custom_" + number + ".wav").c_str() : "";
    type.append_attribute("custom_text_sound") = "";
    type.append_attribute("map_flash") = i % 2;
    type.append_attribute("play_mode") = i % 3;
  }
  // The categories form a second top-level element beside AlarmTypeInfo, not a child of it. Their
  // ids start at 1, and the odd ones flash.
  pugi::xml_node categoryList = doc.append_child("MapFlashInfo");
  for (int id = 1; id <= categories; ++id) {
    pugi::xml_node category = categoryList.append_child("Category");
    category.append_attribute("id") = id;
    category.append_attribute("map_flash") = id % 2;
  }
  StringWriter writer;
  // The declaration node added above is the one that gets written; pugixml adds its own only to a
  // document without one. With encoding_auto it writes UTF-8, which agrees with the declared
  // encoding.
  doc.save(writer, "\t", pugi::format_indent, pugi::encoding_auto);
  return writer.bytes;
}

// The three texts differ only in the word that ends each type's name, so they have the same ids,
// sounds and flags.
std::vector<std::pair<std::string, std::string>> AlarmTypeFiles(int types, int categories) {
  return {{"AlarmTypeInfo.xml", AlarmTypeFileText(types, categories, "default")},
          {"AlarmTypeInfo_zh.xml", AlarmTypeFileText(types, categories, "zh")},
          {"AlarmTypeInfo_en.xml", AlarmTypeFileText(types, categories, "en")}};
}

void WriteAlarmTypeFiles(const BenchDataDir& dir, int types, int categories) {
  for (const auto& file : AlarmTypeFiles(types, categories)) dir.Write(file.first, file.second);
}

// Fields not assigned here keep whatever the record's own initialisation gives them. The result
// holds absolute paths into the directory, so it is of use only while that directory exists.
Configuration FullConfiguration(const BenchDataDir& dir, int categories) {
  Configuration config;
  config.general.NetTimeAdjust = true;
  config.general.TreeDisplayModel = 2;
  config.general.CPUOccupy = 70;
  config.general.EnableLock = false;
  config.general.CheckTime = 300;
  config.video.PreviewWndSplitNum = 16;
  config.video.StreamType = 2;
  config.video.PlaybackWndSplitNum = 4;
  config.video.AlOverlay = false;
  config.video.Autoplay = 0;
  // The directories are made before their paths are stored, so the configuration names places that
  // exist. A failure throws, since no error code is passed.
  boost::filesystem::create_directories(dir.File("Record"));
  boost::filesystem::create_directories(dir.File("Picture"));
  config.files.strRecPath = dir.File("Record");
  // This path ends in a slash and the recording path does not, so the two fields cover both
  // spellings of a directory.
  config.files.strPath = dir.File("Picture/");
  config.files.RecMaxSize = 2048;
  config.files.Format = 2;
  config.alarm.EnableAlarmSoundLoop = true;
  config.alarm.LinkVideoDisplayType = 1;
  config.alarm.PopUpDurationTime = 30;
  config.alarm.MapFlashDurationTime = 40;
  // The pattern differs from the one in the alarm type files, where odd ids flash. Id 1 flashes
  // there but not here, id 6 here but not there, so the two sources can be told apart.
  for (int id = 1; id <= categories; ++id) config.alarm.MapFlashInfo[id] = id % 3 == 0;
  config.key.PCShortcutKey = 3;
  config.tvWall.StayTime = 20;
  config.tvWall.DBClickedToChangeStream = true;
  return config;
}

// The groups of the document do not match the records one to one: BaseSettingInfo and
// RealMonitorInfo, for instance, each mix general and video fields. Booleans are stored as the
// numbers 1 and 0, not as JSON booleans. A new field needs its line here under the group it
// belongs to.
Json::Value BuildDocumentDirectly(const Configuration& config) {
  const LocalConfigLogical::GeneralConfigInfo& general = config.general;
  const LocalConfigLogical::VideoConfigInfo& video = config.video;
  const LocalConfigLogical::FileStorageInfo& files = config.files;
  const LocalConfigLogical::AlarmLinkInfo& alarm = config.alarm;
  const LocalConfigLogical::KeyConfigInfo& key = config.key;
  const LocalConfigLogical::TvWallConfigInfo& tvWall = config.tvWall;
  Json::Value doc(Json::objectValue);
  // Indexing creates the member as null, and the first assignment through the reference turns it
  // into an object. JsonCpp keeps members in a map, so this reference stays valid while further
  // groups are added to the document.
  Json::Value& base = doc["BaseSettingInfo"];
  base["NetTimeAdjust"] = Json::Value(general.NetTimeAdjust ? 1 : 0);
  base["TreeDisplayModel"] = Json::Value(general.TreeDisplayModel);
  // The key repeats the spelling of the field. A corrected spelling would be a different member to
  // whoever reads the document.
  base["ScreenSoultionRatio"] = Json::Value(general.ScreenSoultionRatio);
  base["PreviewSnapshot"] = Json::Value(general.PreviewSnapshot ? 1 : 0);
  base["ZoneInfoDisplay"] = Json::Value(general.ZoneInfoDisplay);
  base["ACSCardInputMode"] = Json::Value(general.ACSCardInputMode);
  base["PtzStepRate"] = Json::Value(general.PtzStepRate);
  base["PtzStepRateTime"] = Json::Value(general.PtzStepRateTime);
  base["KiloSeparateType"] = Json::Value(general.KiloSeparateType);
  base["DecimalSeparateType"] = Json::Value(general.DecimalSeparateType);
  base["ConnectType"] = Json::Value(video.ConnectType);
  base["StreamType"] = Json::Value(video.StreamType);
  base["AutoAdapt"] = Json::Value(video.AutoAdapt ? 1 : 0);
  base["StartupPreviewType"] = Json::Value(video.StartupPreviewType ? 1 : 0);
  base["InstantPlayback"] = Json::Value(video.InstantPlayback ? 1 : 0);
  base["PlaybackTime"] = Json::Value(video.PlaybackTime);
  Json::Value& show = doc["ShowSetting"];
  show["AutoLoginBtn"] = Json::Value(general.AutoLoginBtn ? 1 : 0);
  Json::Value& talk = doc["TalkConfInfo"];
  talk["AutoAdjustTalk"] = Json::Value(general.AutoAdjustTalk ? 1 : 0);
  Json::Value& monitor = doc["RealMonitorInfo"];
  monitor["CPUOccupy"] = Json::Value(general.CPUOccupy);
  monitor["PreviewWndSplitNum"] = Json::Value(video.PreviewWndSplitNum);
  monitor["VideoScaleType"] = Json::Value(video.VideoScaleType);
  monitor["StreamTypeByWndSplit"] = Json::Value(video.StreamTypeByWndSplit);
  monitor["StreamTypeByWndSplitEffect"] = Json::Value(video.StreamTypeByWndSplitEffect);
  monitor["StreamMode"] = Json::Value(video.StreamMode);
  monitor["PlayMode"] = Json::Value(video.PlayMode);
  monitor["VideoCutiontime"] = Json::Value(video.VideoCutiontime);
  monitor["InstantTime"] = Json::Value(video.InstantTime);
  monitor["InstantTimeUnit"] = Json::Value(video.InstantTimeUnit);
  monitor["InstantTimeCustomize"] = Json::Value(video.InstantTimeCustomize ? 1 : 0);
  monitor["DecodeMode"] = Json::Value(video.DecodeMode);
  monitor["CpuThreshold"] = Json::Value(video.CpuThreshold);
  monitor["IconSizeSmall"] = Json::Value(video.IconSizeSmall ? 1 : 0);
  monitor["VisualTrackMode"] = Json::Value(video.VisualTrackMode);
  monitor["DblkChage2MainStream"] = Json::Value(video.DblkChage2MainStream ? 1 : 0);
  monitor["DblkChage2MainStreamEffect"] = Json::Value(video.DblkChage2MainStreamEffect);
  monitor["SilentClosemMode"] = Json::Value(video.SilentClosemMode);
  monitor["SilentCloseVideo"] = Json::Value(video.SilentCloseVideo);
  monitor["EnableBandwidthOptimizate"] = Json::Value(video.EnableBandwidthOptimizate);
  monitor["OptimizateType"] = Json::Value(video.OptimizateType);
  monitor["DisplayRecordType"] = Json::Value(video.DisplayRecordType);
  monitor["MultiCast"] = Json::Value(video.MultiCast ? 1 : 0);
  // The nested object is created by this first access; the next line finds it and adds to it.
  monitor["EnableIvs"]["AlOverlay"] = Json::Value(video.AlOverlay ? 1 : 0);
  monitor["EnableIvs"]["ImageOverlay"] = Json::Value(video.ImageOverlay ? 1 : 0);
  Json::Value& security = doc["Security"];
  security["EnableEncryption"] = Json::Value(general.EnableEncryption ? 1 : 0);
  Json::Value& autoLock = doc["AutoLockApp"];
  autoLock["EnableLock"] = Json::Value(general.EnableLock ? 1 : 0);
  autoLock["Method"] = Json::Value(general.Method);
  autoLock["CheckTime"] = Json::Value(general.CheckTime);
  Json::Value& picture = doc["PicAccessInfo"];
  picture["ContinueNum"] = Json::Value(video.ContinueNum);
  picture["TimeSpan"] = Json::Value(video.TimeSpan);
  Json::Value& playback = doc["PlayBackInfo"];
  playback["PlaybackPreView"] = Json::Value(video.PlaybackPreView ? 1 : 0);
  playback["LargePicAdjustment"] = Json::Value(video.LargePicAdjustment);
  playback["PlaybackWndSplitNum"] = Json::Value(video.PlaybackWndSplitNum);
  playback["PlayBackDevRecordStreamType"] = Json::Value(video.PlayBackDevRecordStreamType);
  playback["PlayBackPlayPriority"] = Json::Value(video.PlayBackPlayPriority);
  playback["PlayBackRelayTolerance"] = Json::Value(video.PlayBackRelayTolerance);
  playback["SyncPlaybackSpeedLimit"] = Json::Value(video.SyncPlaybackSpeedLimit ? 1 : 0);
  // The field is a number, not a boolean, so any value other than zero is stored as 1.
  playback["Autoplay"] = Json::Value(video.Autoplay != 0 ? 1 : 0);
  Json::Value& record = doc["RecordConfig"];
  record["RecPath"] = Json::Value(files.strRecPath);
  record["RecMaxSize"] = Json::Value(files.RecMaxSize);
  record["RecordNameFormat"] = Json::Value(files.RecordNameFormat);
  record["RecordDragEnable"] = Json::Value(files.RecordDragEnable ? 1 : 0);
  record["RecordDragTime"] = Json::Value(files.RecordDragTime);
  record["RecordSegTime"] = Json::Value(files.RecordSegTime);
  record["RecordSegDevice"] = Json::Value(files.RecordSegDevice);
  record["RecordSegOnvifDevice"] = Json::Value(files.RecordSegOnvifDevice);
  record["Path"] = Json::Value(files.strPath);
  record["Format"] = Json::Value(files.Format);
  record["PicNameFormat"] = Json::Value(files.PicNameFormat);
  Json::Value& alarmLink = doc["AlarmLink"];
  alarmLink["EnableAlarmSound"] = Json::Value(alarm.EnableAlarmSound ? 1 : 0);
  alarmLink["EnableAlarmSoundLoop"] = Json::Value(alarm.EnableAlarmSoundLoop ? 1 : 0);
  alarmLink["EnableMapFlash"] = Json::Value(alarm.EnableMapFlash ? 1 : 0);
  alarmLink["EnableLinkVideo"] = Json::Value(alarm.EnableLinkVideo ? 1 : 0);
  alarmLink["LinkVideoDisplayType"] = Json::Value(alarm.LinkVideoDisplayType);
  alarmLink["PopUpDurationIndex"] = Json::Value(alarm.PopUpDurationIndex);
  alarmLink["PopUpDurationTime"] = Json::Value(alarm.PopUpDurationTime);
  alarmLink["LiveViewDurationIndex"] = Json::Value(alarm.LiveViewDurationIndex);
  alarmLink["LiveViewDurationTime"] = Json::Value(alarm.LiveViewDurationTime);
  alarmLink["LinkSoundType"] = Json::Value(alarm.LinkSoundType);
  alarmLink["VoicePromptMode"] = Json::Value(alarm.VoicePromptMode);
  alarmLink["LinkVideoTopDisplay"] = Json::Value(alarm.LinkVideoTopDisplay ? 1 : 0);
  alarmLink["JumpToPreview"] = Json::Value(alarm.JumpToPreview ? 1 : 0);
  alarmLink["LinkContentType"] = Json::Value(alarm.LinkContentType);
  alarmLink["MapFlashDurationIndex"] = Json::Value(alarm.MapFlashDurationIndex);
  alarmLink["MapFlashDurationTime"] = Json::Value(alarm.MapFlashDurationTime);
  Json::Value& shortcut = doc["ShortcutKey"];
  shortcut["PCShortcutKey"] = Json::Value(key.PCShortcutKey);
  Json::Value& tvWallGroup = doc["TvWall"];
  tvWallGroup["ExceedWndToChangeStream"] = Json::Value(tvWall.ExceedWndToChangeStream);
  tvWallGroup["BindWndMode"] = Json::Value(tvWall.BindWndMode);
  tvWallGroup["DBClickedToChangeStream"] = Json::Value(tvWall.DBClickedToChangeStream ? 1 : 0);
  tvWallGroup["DefaultStreamType"] = Json::Value(tvWall.DefaultStreamType);
  tvWallGroup["StayTime"] = Json::Value(tvWall.StayTime);
  // Without entries the member is left out altogether, rather than written as an empty array.
  if (!alarm.MapFlashInfo.empty()) {
    // The group was created further up and is extended here, after other groups have been added,
    // which relies on its reference still being valid.
    Json::Value& entries = alarmLink["MapFlashInfo"];
    entries = Json::Value(Json::arrayValue);
    for (const auto& entry : alarm.MapFlashInfo) {
      Json::Value& element = entries.append(Json::Value(Json::objectValue));
      // Both members are strings here, unlike the numbers elsewhere: id 3 with its flag set
      // becomes "id": "3" and "flash": "1".
      element["id"] = std::to_string(entry.first);
      element["flash"] = entry.second ? "1" : "0";
    }
  }
  // This member and the schedule group below are constants: they come from no field of the
  // configuration and complete the document's shape.
  doc["VersionInfo"]["DefaultVersion"] = Json::Value(static_cast<Json::Int64>(0));
  Json::Value& schedule = doc["AlarmSchedule"];
  schedule["GetAlarmLinkActionChannel"] = Json::Value(0);
  schedule["AlarmAutoDisplayPicture"] = Json::Value(0);
  return doc;
}

}  // namespace bench
