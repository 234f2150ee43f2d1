#include "VideoConfigManager.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<VideoConfigInfo>;
using R = VideoConfigInfo;

constexpr const char* kBase = "BaseSettingInfo";
constexpr const char* kMonitor = "RealMonitorInfo";
constexpr const char* kPicture = "PicAccessInfo";
constexpr const char* kPlayback = "PlayBackInfo";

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

const KeyTable<VideoConfigInfo> kTable = MakeKeyTable(kRows);

const std::initializer_list<const char*> kGroups = {kBase, kMonitor, kPicture, kPlayback};

}  // namespace

const KeyTable<VideoConfigInfo>& VideoConfigManager::Keys() { return kTable; }

std::int32_t VideoConfigManager::SetConfig(const VideoConfigInfo& config) {
  RaiseChangedKinds(kTable, m_current, config, m_changed);
  m_current = config;
  return 0;
}

bool VideoConfigManager::NotifyChanged(bool quiet) {
  Kinds withheld;
  if (quiet) withheld.set(35).set(36);
  return AnnounceChanges(withheld);
}

std::int32_t VideoConfigManager::PacketJsonValue(Json::Value& doc) const {
  return PacketJsonValue(doc, m_current);
}

std::int32_t VideoConfigManager::PacketJsonValue(Json::Value& doc, const VideoConfigInfo& config) {
  WriteJsonKeys(kTable, kGroups, doc, config);
  return 0;
}

std::int32_t VideoConfigManager::PacketXmlDoc(pugi::xml_node& parent) const {
  WriteXmlKeys(kTable, kGroups, parent, m_current);
  return 0;
}

void VideoConfigManager::ReadJsonGroup(const char* groupName, const Json::Value& group,
                                       VideoConfigInfo& config) {
  LocalConfigLogical::ReadJsonGroup(kTable, groupName, group, config);
}

bool VideoConfigManager::ReadXmlKey(const char* name, const char* text, VideoConfigInfo& config) {
  return LocalConfigLogical::ReadXmlKey(kTable, name, text, config);
}

}  // namespace LocalConfigLogical
