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
  static const std::vector<FieldRow<G>> rows = {
      BoolField("NetTimeAdjust", &G::NetTimeAdjust),
      BoolField("AutoLoginBtn", &G::AutoLoginBtn),
      BoolField("AutoAdjustTalk", &G::AutoAdjustTalk),
      IntField("TreeDisplayModel", &G::TreeDisplayModel),
      IntField("ScreenSoultionRatio", &G::ScreenSoultionRatio),
      BoolField("PreviewSnapshot", &G::PreviewSnapshot),
      BoolField("ZoneInfoDisplay", &G::ZoneInfoDisplay),
      IntField("CPUOccupy", &G::CPUOccupy),
      BoolField("EnableEncryption", &G::EnableEncryption),
      BoolField("EnableLock", &G::EnableLock),
      IntField("Method", &G::Method),
      IntField("CheckTime", &G::CheckTime),
      IntField("ACSCardInputMode", &G::ACSCardInputMode),
      IntField("PtzStepRate", &G::PtzStepRate),
      IntField("PtzStepRateTime", &G::PtzStepRateTime),
      IntField("KiloSeparateType", &G::KiloSeparateType),
      IntField("DecimalSeparateType", &G::DecimalSeparateType),
  };
  return rows;
}

const std::vector<FieldRow<V>>& VideoFields() {
  static const std::vector<FieldRow<V>> rows = {
      IntField("ConnectType", &V::ConnectType),
      BoolField("MultiCast", &V::MultiCast),
      IntField("StreamType", &V::StreamType),
      BoolField("AutoAdapt", &V::AutoAdapt),
      IntField("StreamMode", &V::StreamMode),
      IntField("PlayMode", &V::PlayMode),
      IntField("VideoCutiontime", &V::VideoCutiontime),
      BoolField("DblkChage2MainStream", &V::DblkChage2MainStream),
      IntField("DblkChage2MainStreamEffect", &V::DblkChage2MainStreamEffect),
      IntField("PreviewWndSplitNum", &V::PreviewWndSplitNum),
      IntField("StreamTypeByWndSplit", &V::StreamTypeByWndSplit),
      IntField("StreamTypeByWndSplitEffect", &V::StreamTypeByWndSplitEffect),
      IntField("InstantTime", &V::InstantTime),
      BoolField("InstantTimeCustomize", &V::InstantTimeCustomize),
      IntField("InstantTimeUnit", &V::InstantTimeUnit),
      IntField("SilentClosemMode", &V::SilentClosemMode),
      IntField("SilentCloseVideo", &V::SilentCloseVideo),
      IntField("DecodeMode", &V::DecodeMode),
      IntField("CpuThreshold", &V::CpuThreshold),
      BoolField("IconSizeSmall", &V::IconSizeSmall),
      IntField("VideoScaleType", &V::VideoScaleType),
      BoolField("StartupPreviewType", &V::StartupPreviewType),
      IntField("ContinueNum", &V::ContinueNum),
      IntField("TimeSpan", &V::TimeSpan),
      BoolField("InstantPlayback", &V::InstantPlayback),
      IntField("PlaybackTime", &V::PlaybackTime),
      BoolField("PlaybackPreView", &V::PlaybackPreView),
      IntField("LargePicAdjustment", &V::LargePicAdjustment),
      IntField("PlaybackWndSplitNum", &V::PlaybackWndSplitNum),
      IntField("PlayBackDevRecordStreamType", &V::PlayBackDevRecordStreamType),
      IntField("PlayBackPlayPriority", &V::PlayBackPlayPriority),
      IntField("DisplayRecordType", &V::DisplayRecordType),
      IntField("VisualTrackMode", &V::VisualTrackMode),
      IntField("PlayBackRelayTolerance", &V::PlayBackRelayTolerance),
      BoolField("AlOverlay", &V::AlOverlay),
      BoolField("ImageOverlay", &V::ImageOverlay),
      BoolField("SyncPlaybackSpeedLimit", &V::SyncPlaybackSpeedLimit),
      IntField("EnableBandwidthOptimizate", &V::EnableBandwidthOptimizate),
      IntField("OptimizateType", &V::OptimizateType),
      IntField("Autoplay", &V::Autoplay),
  };
  return rows;
}

const std::vector<FieldRow<F>>& FileStorageFields() {
  static const std::vector<FieldRow<F>> rows = {
      IntField("RecMaxSize", &F::RecMaxSize),
      TextField("strRecPath", &F::strRecPath),
      IntField("RecordNameFormat", &F::RecordNameFormat),
      BoolField("RecordDragEnable", &F::RecordDragEnable),
      IntField("RecordDragTime", &F::RecordDragTime),
      IntField("RecordSegTime", &F::RecordSegTime),
      IntField("RecordSegDevice", &F::RecordSegDevice),
      IntField("RecordSegOnvifDevice", &F::RecordSegOnvifDevice),
      IntField("Format", &F::Format),
      TextField("strPath", &F::strPath),
      IntField("PicNameFormat", &F::PicNameFormat),
  };
  return rows;
}

const std::vector<FieldRow<A>>& AlarmFields() {
  static const std::vector<FieldRow<A>> rows = {
      BoolField("EnableAlarmSound", &A::EnableAlarmSound),
      BoolField("EnableAlarmSoundLoop", &A::EnableAlarmSoundLoop),
      BoolField("EnableMapFlash", &A::EnableMapFlash),
      BoolField("EnableLinkVideo", &A::EnableLinkVideo),
      IntField("LinkSoundType", &A::LinkSoundType),
      IntField("VoicePromptMode", &A::VoicePromptMode),
      IntField("PopUpDurationIndex", &A::PopUpDurationIndex),
      IntField("PopUpDurationTime", &A::PopUpDurationTime),
      IntField("LiveViewDurationIndex", &A::LiveViewDurationIndex),
      IntField("LiveViewDurationTime", &A::LiveViewDurationTime),
      BoolField("LinkVideoTopDisplay", &A::LinkVideoTopDisplay),
      BoolField("JumpToPreview", &A::JumpToPreview),
      IntField("LinkVideoDisplayType", &A::LinkVideoDisplayType),
      TableField<A>("MapFlashInfo", &MapFlashSummary, &MapFlashListing),
      TableField<A>("AlarmTypeInfo", &AlarmTypeSummary, &AlarmTypeFullListing),
      IntField("MapFlashDurationIndex", &A::MapFlashDurationIndex),
      IntField("MapFlashDurationTime", &A::MapFlashDurationTime),
      IntField("LinkContentType", &A::LinkContentType),
  };
  return rows;
}

const std::vector<FieldRow<K>>& KeyFields() {
  static const std::vector<FieldRow<K>> rows = {
      IntField("PCShortcutKey", &K::PCShortcutKey),
  };
  return rows;
}

const std::vector<FieldRow<T>>& TvWallFields() {
  static const std::vector<FieldRow<T>> rows = {
      IntField("ExceedWndToChangeStream", &T::ExceedWndToChangeStream),
      IntField("BindWndMode", &T::BindWndMode),
      BoolField("DBClickedToChangeStream", &T::DBClickedToChangeStream),
      IntField("DefaultStreamType", &T::DefaultStreamType),
      IntField("StayTime", &T::StayTime),
  };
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
