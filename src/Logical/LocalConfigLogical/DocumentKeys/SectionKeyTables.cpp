/*
 * Ties each record member to its document key, group and change kind, and flattens these rows into
 * one list of stored keys. Each section keeps a static row array, and its accessor hands out a
 * view of it that the generic readers, writers and change detection walk. StoredKeys gathers the
 * rows of all six accessors, and FindStoredKey searches the result by name. Row order is part of
 * the behaviour: writers append in it, and when two rows fill one member the JSON reader lets the
 * later one win. A kind is used directly as an index into the caller's flags, so it must stay
 * below their size.
 */
#include "SectionKeyTables.h"

namespace LocalConfigLogical {

// The extern declarations in the header give these const arrays external linkage; without them
// each would be local to this source.
const char kVideoBaseGroup[] = "BaseSettingInfo";
const char kVideoMonitorGroup[] = "RealMonitorInfo";
const char kVideoPictureGroup[] = "PicAccessInfo";
const char kVideoPlaybackGroup[] = "PlayBackInfo";
const char kFileStorageGroup[] = "RecordConfig";
const char kAlarmGroup[] = "AlarmLink";
const char kVersionGroup[] = "VersionInfo";
const char kDefaultVersionKey[] = "DefaultVersion";

namespace general {

using Row = KeyField<GeneralConfigInfo>;
using R = GeneralConfigInfo;

// In the order of the XML writer.
const Row kRows[] = {
    Row("NetTimeAdjust", "BaseSettingInfo", &R::NetTimeAdjust, 1),
    Row("AutoLoginBtn", "ShowSetting", &R::AutoLoginBtn, 2),
    Row("AutoAdjustTalk", "TalkConfInfo", &R::AutoAdjustTalk, 3),
    Row("TreeDisplayModel", "BaseSettingInfo", &R::TreeDisplayModel, 5, 0,
        IntConversion::ZeroOneTwo),
    Row("ScreenSoultionRatio", "BaseSettingInfo", &R::ScreenSoultionRatio, 6),
    Row("PreviewSnapshot", "BaseSettingInfo", &R::PreviewSnapshot, 7),
    Row("ZoneInfoDisplay", "BaseSettingInfo", &R::ZoneInfoDisplay, 8, kJsonBool,
        &R::ZoneInfoDisplayAtLoad),
    Row("ACSCardInputMode", "BaseSettingInfo", &R::ACSCardInputMode, 12, 0,
        IntConversion::NonZeroToOne),
    Row("PtzStepRate", "BaseSettingInfo", &R::PtzStepRate, 13),
    Row("PtzStepRateTime", "BaseSettingInfo", &R::PtzStepRateTime, kNoChangeKind),
    Row("KiloSeparateType", "BaseSettingInfo", &R::KiloSeparateType, kNoChangeKind),
    Row("DecimalSeparateType", "BaseSettingInfo", &R::DecimalSeparateType, kNoChangeKind),
    Row("CPUOccupy", "RealMonitorInfo", &R::CPUOccupy, 9),
    Row("EnableEncryption", "Security", &R::EnableEncryption, 10),
    Row("EnableLock", "AutoLockApp", &R::EnableLock, 11),
    Row("Method", "AutoLockApp", &R::Method, 11),
    Row("CheckTime", "AutoLockApp", &R::CheckTime, 11),
    Row("TransientFlag", "", &R::TransientFlag, 4, kNotStored),
};

}  // namespace general

// AutoLockApp's three rows share kind 11, so changing several of them raises one flag.
// TransientFlag raises kind 4 but is skipped by every reader and writer, which is why its group
// may be empty. ZoneInfoDisplay also fills ZoneInfoDisplayAtLoad while that is -1: reading true
// sets it to 1, and a later false leaves it at 1. A stored TreeDisplayModel of 3 reads as 0, while
// 2 stays 2.
const KeyTable<GeneralConfigInfo>& GeneralKeyTable() {
  // The view keeps only a pointer and a count, so it relies on the rows having static storage. The
  // count is deduced from the array, so a new row needs no change here.
  static const KeyTable<GeneralConfigInfo> table = MakeKeyTable(general::kRows);
  return table;
}

namespace video {

using Row = KeyField<VideoConfigInfo>;
using R = VideoConfigInfo;
// Rows using one alias hold the same pointer, and the JSON group reader and writer compare or look
// up the group again only when that pointer changes. Equal text at another address still works, at
// the cost of one more lookup.
constexpr const char* kBase = kVideoBaseGroup;
constexpr const char* kMonitor = kVideoMonitorGroup;
constexpr const char* kPicture = kVideoPictureGroup;
constexpr const char* kPlayback = kVideoPlaybackGroup;

// In the order of the XML writer, which is not the order of the record.
const Row kRows[] = {
    Row("PreviewWndSplitNum", kMonitor, &R::PreviewWndSplitNum, 10),
    Row("VideoScaleType", kMonitor, &R::VideoScaleType, 6),
    Row("StreamTypeByWndSplit", kMonitor, &R::StreamTypeByWndSplit, 11),
    Row("StreamTypeByWndSplitEffect", kMonitor, &R::StreamTypeByWndSplitEffect, 12),
    Row("StreamMode", kMonitor, &R::StreamMode, 4),
    Row("PlayMode", kMonitor, &R::PlayMode, 5),
    Row("VideoCutiontime", kMonitor, &R::VideoCutiontime, 7),
    Row("InstantTime", kMonitor, &R::InstantTime, 13),
    Row("InstantTimeUnit", kMonitor, &R::InstantTimeUnit, 15),
    Row("InstantTimeCustomize", kMonitor, &R::InstantTimeCustomize, 14),
    Row("DecodeMode", kMonitor, &R::DecodeMode, 19),
    Row("CpuThreshold", kMonitor, &R::CpuThreshold, 20),
    Row("IconSizeSmall", kMonitor, &R::IconSizeSmall, 21),
    Row("VisualTrackMode", kMonitor, &R::VisualTrackMode, 22),
    Row("DblkChage2MainStream", kMonitor, &R::DblkChage2MainStream, 8),
    Row("DblkChage2MainStreamEffect", kMonitor, &R::DblkChage2MainStreamEffect, 9),
    Row("SilentClosemMode", kMonitor, &R::SilentClosemMode, 16),
    Row("SilentCloseVideo", kMonitor, &R::SilentCloseVideo, 17),
    Row("EnableBandwidthOptimizate", kMonitor, &R::EnableBandwidthOptimizate, 38),
    Row("OptimizateType", kMonitor, &R::OptimizateType, 39),
    Row("DisplayRecordType", kMonitor, &R::DisplayRecordType, 18, kJsonIfPresent),
    // The newer name of the same value; read after DisplayRecordType so that
    // it wins, and never written.
    Row("DisplayDevRecordState", kMonitor, &R::DisplayRecordType, kNoChangeKind,
        kReadOnly | kJsonIfPresent),
    Row("ConnectType", kBase, &R::ConnectType, 0),
    Row("MultiCast", kMonitor, &R::MultiCast, 1),
    Row("StreamType", kBase, &R::StreamType, 2),
    Row("AutoAdapt", kBase, &R::AutoAdapt, 3),
    Row("StartupPreviewType", kBase, &R::StartupPreviewType, 23),
    Row("ContinueNum", kPicture, &R::ContinueNum, 24),
    Row("TimeSpan", kPicture, &R::TimeSpan, 25),
    Row("PlaybackPreView", kPlayback, &R::PlaybackPreView, 28),
    Row("LargePicAdjustment", kPlayback, &R::LargePicAdjustment, 29),
    Row("PlaybackWndSplitNum", kPlayback, &R::PlaybackWndSplitNum, 30),
    Row("InstantPlayback", kBase, &R::InstantPlayback, 26),
    Row("PlaybackTime", kBase, &R::PlaybackTime, 27),
    Row("PlayBackDevRecordStreamType", kPlayback, &R::PlayBackDevRecordStreamType, 32),
    Row("PlayBackPlayPriority", kPlayback, &R::PlayBackPlayPriority, 33),
    Row("PlayBackRelayTolerance", kPlayback, &R::PlayBackRelayTolerance, 34),
    // Written to the legacy form but never read from it: a legacy document
    // leaves them as they are in the record being filled.
    Row("SyncPlaybackSpeedLimit", kPlayback, &R::SyncPlaybackSpeedLimit, 37, kNoXmlRead),
    Row("Autoplay", kPlayback, &R::Autoplay, 40, kNoXmlRead | kWriteZeroOrOne,
        IntConversion::NonZeroToOne),
    // The legacy form has no place for the analysis overlays.
    Row("AlOverlay", kMonitor, &R::AlOverlay, 35, kJsonInEnableIvs | kJsonOnly),
    Row("ImageOverlay", kMonitor, &R::ImageOverlay, 36, kJsonInEnableIvs | kJsonOnly),
};

}  // namespace video

// Two rows fill DisplayRecordType: with DisplayRecordType 1 and DisplayDevRecordState 2 in the
// JSON group the record gets 2; with the second key absent it keeps 1; with both absent the field
// is unchanged. Only the first row carries a kind, 18, which covers the member whichever key
// supplied it. The highest kind is 40, so the flags need at least 41 entries.
const KeyTable<VideoConfigInfo>& VideoKeyTable() {
  static const KeyTable<VideoConfigInfo> table = MakeKeyTable(video::kRows);
  return table;
}

namespace file_storage {

using Row = KeyField<FileStorageInfo>;
using R = FileStorageInfo;
constexpr const char* kGroup = kFileStorageGroup;

// In the order of both writers; each directory is checked just before its row.
const Row kRows[] = {
    Row("RecPath", kGroup, &R::strRecPath, 2, kDirectoryPath).Named("strRecPath"),
    Row("RecMaxSize", kGroup, &R::RecMaxSize, 1),
    Row("RecordNameFormat", kGroup, &R::RecordNameFormat, 3),
    Row("RecordDragEnable", kGroup, &R::RecordDragEnable, kNoChangeKind),
    Row("RecordDragTime", kGroup, &R::RecordDragTime, kNoChangeKind),
    Row("RecordSegTime", kGroup, &R::RecordSegTime, kNoChangeKind),
    Row("RecordSegDevice", kGroup, &R::RecordSegDevice, kNoChangeKind),
    Row("RecordSegOnvifDevice", kGroup, &R::RecordSegOnvifDevice, kNoChangeKind),
    Row("Path", kGroup, &R::strPath, 5, kDirectoryPath).Named("strPath"),
    Row("Format", kGroup, &R::Format, 4),
    Row("PicNameFormat", kGroup, &R::PicNameFormat, 6),
};

}  // namespace file_storage

// Named changes only what users see: strRecPath is still stored as RecPath, and its stored name is
// RecordConfig.RecPath. A path that IsDirectoryPath refuses is replaced by empty text on reading,
// so the record's earlier path is not kept.
const KeyTable<FileStorageInfo>& FileStorageKeyTable() {
  static const KeyTable<FileStorageInfo> table = MakeKeyTable(file_storage::kRows);
  return table;
}

namespace alarm {

using Row = KeyField<AlarmLinkInfo>;
using R = AlarmLinkInfo;
constexpr const char* kGroup = kAlarmGroup;

// In the order of both writers.
const Row kRows[] = {
    Row("EnableAlarmSound", kGroup, &R::EnableAlarmSound, 1),
    Row("EnableAlarmSoundLoop", kGroup, &R::EnableAlarmSoundLoop, 2),
    Row("EnableMapFlash", kGroup, &R::EnableMapFlash, 3),
    Row("EnableLinkVideo", kGroup, &R::EnableLinkVideo, 4),
    Row("LinkVideoDisplayType", kGroup, &R::LinkVideoDisplayType, 5),
    Row("PopUpDurationIndex", kGroup, &R::PopUpDurationIndex, 8),
    Row("PopUpDurationTime", kGroup, &R::PopUpDurationTime, 9),
    Row("LiveViewDurationIndex", kGroup, &R::LiveViewDurationIndex, 10),
    Row("LiveViewDurationTime", kGroup, &R::LiveViewDurationTime, 11),
    Row("LinkSoundType", kGroup, &R::LinkSoundType, 6),
    Row("VoicePromptMode", kGroup, &R::VoicePromptMode, 7),
    Row("LinkVideoTopDisplay", kGroup, &R::LinkVideoTopDisplay, 14),
    Row("JumpToPreview", kGroup, &R::JumpToPreview, 15),
    Row("LinkContentType", kGroup, &R::LinkContentType, 16),
    Row("MapFlashDurationIndex", kGroup, &R::MapFlashDurationIndex, 12),
    Row("MapFlashDurationTime", kGroup, &R::MapFlashDurationTime, 13),
};

}  // namespace alarm

// No row here has traits, so a JSON group that lacks a key sets that field to 0 or false instead
// of keeping its value.
const KeyTable<AlarmLinkInfo>& AlarmKeyTable() {
  static const KeyTable<AlarmLinkInfo> table = MakeKeyTable(alarm::kRows);
  return table;
}

namespace key {

using Row = KeyField<KeyConfigInfo>;
using R = KeyConfigInfo;

const Row kRows[] = {
    Row("PCShortcutKey", "ShortcutKey", &KeyConfigInfo::PCShortcutKey, 0),
};

}  // namespace key

// The single row uses kind 0, a valid flag index; "no kind" is -1, not 0.
const KeyTable<KeyConfigInfo>& KeyKeyTable() {
  static const KeyTable<KeyConfigInfo> table = MakeKeyTable(key::kRows);
  return table;
}

namespace tv_wall {

using Row = KeyField<TvWallConfigInfo>;
using R = TvWallConfigInfo;

// In the order of both writers.
const Row kRows[] = {
    Row("ExceedWndToChangeStream", "TvWall", &R::ExceedWndToChangeStream, 1),
    Row("BindWndMode", "TvWall", &R::BindWndMode, 2),
    Row("DBClickedToChangeStream", "TvWall", &R::DBClickedToChangeStream, 3),
    Row("DefaultStreamType", "TvWall", &R::DefaultStreamType, 4),
    Row("StayTime", "TvWall", &R::StayTime, 5),
};

}  // namespace tv_wall

const KeyTable<TvWallConfigInfo>& TvWallKeyTable() {
  static const KeyTable<TvWallConfigInfo> table = MakeKeyTable(tv_wall::kRows);
  return table;
}

namespace {

// Appends to `keys` without clearing it, so the order of the calls becomes the order of the list.
template <class Record>
void AddStoredKeys(const KeyTable<Record>& table, std::vector<StoredKey>& keys) {
  for (const KeyField<Record>& row : table) {
    // Drops TransientFlag, which is not stored, and DisplayDevRecordState, whose value is written
    // under DisplayRecordType.
    if (row.Has(kNoJsonWrite)) continue;
    StoredKey key;
    key.group = row.group;
    key.key = row.key;
    key.inEnableIvs = row.Has(kJsonInEnableIvs);
    // The directory trait doubles as the per-machine mark, so giving it to a new row also changes
    // this.
    key.machineBound = row.Has(kDirectoryPath);
    key.text = row.type == KeyField<Record>::Type::Text;
    // Tests reading only: SyncPlaybackSpeedLimit is written to the legacy form but gives false
    // here.
    key.inLegacyForm = !row.Has(kNoXmlRead);
    // Built from the document key, not from row.name; AlOverlay becomes
    // RealMonitorInfo.EnableIvs.AlOverlay.
    key.name = StoredKeyName(row);
    keys.push_back(key);
  }
}

}  // namespace

// The lambda fills the list once, on the first call. It is const afterwards, so its elements do
// not move and pointers to them stay valid as long as the list lives.
const std::vector<StoredKey>& StoredKeys() {
  static const std::vector<StoredKey> keys = [] {
    std::vector<StoredKey> all;
    AddStoredKeys(GeneralKeyTable(), all);
    AddStoredKeys(VideoKeyTable(), all);
    AddStoredKeys(FileStorageKeyTable(), all);
    AddStoredKeys(AlarmKeyTable(), all);
    AddStoredKeys(KeyKeyTable(), all);
    AddStoredKeys(TvWallKeyTable(), all);
    return all;
  }();
  return keys;
}

// The match is exact and case-sensitive, and the first hit wins. The general and video sections
// share BaseSettingInfo and RealMonitorInfo, so a new key must be unique across both tables to be
// found. The result points into the static list, and the caller must not delete it.
const StoredKey* FindStoredKey(const std::string& name) {
  // Bound by reference on purpose: the address of a loop copy would dangle after the return.
  for (const StoredKey& key : StoredKeys()) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

}  // namespace LocalConfigLogical
