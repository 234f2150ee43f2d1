#include "DocumentFieldNames.h"


namespace LocalDBLogical {

namespace {

struct FieldName {
  const char* group;
  const char* key;
  const char* name;
};

// The plugin's key tables read the other way round: the group and key each
// record field is stored under. To be replaced by the plugin's own tables
// once they are a library of their own.
const FieldName kFieldNames[] = {
    {"BaseSettingInfo", "NetTimeAdjust", "General.NetTimeAdjust"},
    {"ShowSetting", "AutoLoginBtn", "General.AutoLoginBtn"},
    {"TalkConfInfo", "AutoAdjustTalk", "General.AutoAdjustTalk"},
    {"BaseSettingInfo", "TreeDisplayModel", "General.TreeDisplayModel"},
    {"BaseSettingInfo", "ScreenSoultionRatio", "General.ScreenSoultionRatio"},
    {"BaseSettingInfo", "PreviewSnapshot", "General.PreviewSnapshot"},
    {"BaseSettingInfo", "ZoneInfoDisplay", "General.ZoneInfoDisplay"},
    {"BaseSettingInfo", "ACSCardInputMode", "General.ACSCardInputMode"},
    {"BaseSettingInfo", "PtzStepRate", "General.PtzStepRate"},
    {"BaseSettingInfo", "PtzStepRateTime", "General.PtzStepRateTime"},
    {"BaseSettingInfo", "KiloSeparateType", "General.KiloSeparateType"},
    {"BaseSettingInfo", "DecimalSeparateType", "General.DecimalSeparateType"},
    {"RealMonitorInfo", "CPUOccupy", "General.CPUOccupy"},
    {"Security", "EnableEncryption", "General.EnableEncryption"},
    {"AutoLockApp", "EnableLock", "General.EnableLock"},
    {"AutoLockApp", "Method", "General.Method"},
    {"AutoLockApp", "CheckTime", "General.CheckTime"},
    {"RealMonitorInfo", "PreviewWndSplitNum", "Video.PreviewWndSplitNum"},
    {"RealMonitorInfo", "VideoScaleType", "Video.VideoScaleType"},
    {"RealMonitorInfo", "StreamTypeByWndSplit", "Video.StreamTypeByWndSplit"},
    {"RealMonitorInfo", "StreamTypeByWndSplitEffect", "Video.StreamTypeByWndSplitEffect"},
    {"RealMonitorInfo", "StreamMode", "Video.StreamMode"},
    {"RealMonitorInfo", "PlayMode", "Video.PlayMode"},
    {"RealMonitorInfo", "VideoCutiontime", "Video.VideoCutiontime"},
    {"RealMonitorInfo", "InstantTime", "Video.InstantTime"},
    {"RealMonitorInfo", "InstantTimeUnit", "Video.InstantTimeUnit"},
    {"RealMonitorInfo", "InstantTimeCustomize", "Video.InstantTimeCustomize"},
    {"RealMonitorInfo", "DecodeMode", "Video.DecodeMode"},
    {"RealMonitorInfo", "CpuThreshold", "Video.CpuThreshold"},
    {"RealMonitorInfo", "IconSizeSmall", "Video.IconSizeSmall"},
    {"RealMonitorInfo", "VisualTrackMode", "Video.VisualTrackMode"},
    {"RealMonitorInfo", "DblkChage2MainStream", "Video.DblkChage2MainStream"},
    {"RealMonitorInfo", "DblkChage2MainStreamEffect", "Video.DblkChage2MainStreamEffect"},
    {"RealMonitorInfo", "SilentClosemMode", "Video.SilentClosemMode"},
    {"RealMonitorInfo", "SilentCloseVideo", "Video.SilentCloseVideo"},
    {"RealMonitorInfo", "EnableBandwidthOptimizate", "Video.EnableBandwidthOptimizate"},
    {"RealMonitorInfo", "OptimizateType", "Video.OptimizateType"},
    {"RealMonitorInfo", "DisplayRecordType", "Video.DisplayRecordType"},
    {"RealMonitorInfo", "DisplayDevRecordState", "Video.DisplayRecordType"},
    {"BaseSettingInfo", "ConnectType", "Video.ConnectType"},
    {"RealMonitorInfo", "MultiCast", "Video.MultiCast"},
    {"BaseSettingInfo", "StreamType", "Video.StreamType"},
    {"BaseSettingInfo", "AutoAdapt", "Video.AutoAdapt"},
    {"BaseSettingInfo", "StartupPreviewType", "Video.StartupPreviewType"},
    {"PicAccessInfo", "ContinueNum", "Video.ContinueNum"},
    {"PicAccessInfo", "TimeSpan", "Video.TimeSpan"},
    {"PlayBackInfo", "PlaybackPreView", "Video.PlaybackPreView"},
    {"PlayBackInfo", "LargePicAdjustment", "Video.LargePicAdjustment"},
    {"PlayBackInfo", "PlaybackWndSplitNum", "Video.PlaybackWndSplitNum"},
    {"BaseSettingInfo", "InstantPlayback", "Video.InstantPlayback"},
    {"BaseSettingInfo", "PlaybackTime", "Video.PlaybackTime"},
    {"PlayBackInfo", "PlayBackDevRecordStreamType", "Video.PlayBackDevRecordStreamType"},
    {"PlayBackInfo", "PlayBackPlayPriority", "Video.PlayBackPlayPriority"},
    {"PlayBackInfo", "PlayBackRelayTolerance", "Video.PlayBackRelayTolerance"},
    {"PlayBackInfo", "SyncPlaybackSpeedLimit", "Video.SyncPlaybackSpeedLimit"},
    {"PlayBackInfo", "Autoplay", "Video.Autoplay"},
    {"RealMonitorInfo", "AlOverlay", "Video.AlOverlay"},
    {"RealMonitorInfo", "ImageOverlay", "Video.ImageOverlay"},
    {"RecordConfig", "RecPath", "FileStorage.strRecPath"},
    {"RecordConfig", "RecMaxSize", "FileStorage.RecMaxSize"},
    {"RecordConfig", "RecordNameFormat", "FileStorage.RecordNameFormat"},
    {"RecordConfig", "RecordDragEnable", "FileStorage.RecordDragEnable"},
    {"RecordConfig", "RecordDragTime", "FileStorage.RecordDragTime"},
    {"RecordConfig", "RecordSegTime", "FileStorage.RecordSegTime"},
    {"RecordConfig", "RecordSegDevice", "FileStorage.RecordSegDevice"},
    {"RecordConfig", "RecordSegOnvifDevice", "FileStorage.RecordSegOnvifDevice"},
    {"RecordConfig", "Path", "FileStorage.strPath"},
    {"RecordConfig", "Format", "FileStorage.Format"},
    {"RecordConfig", "PicNameFormat", "FileStorage.PicNameFormat"},
    {"AlarmLink", "EnableAlarmSound", "Alarm.EnableAlarmSound"},
    {"AlarmLink", "EnableAlarmSoundLoop", "Alarm.EnableAlarmSoundLoop"},
    {"AlarmLink", "EnableMapFlash", "Alarm.EnableMapFlash"},
    {"AlarmLink", "EnableLinkVideo", "Alarm.EnableLinkVideo"},
    {"AlarmLink", "LinkVideoDisplayType", "Alarm.LinkVideoDisplayType"},
    {"AlarmLink", "PopUpDurationIndex", "Alarm.PopUpDurationIndex"},
    {"AlarmLink", "PopUpDurationTime", "Alarm.PopUpDurationTime"},
    {"AlarmLink", "LiveViewDurationIndex", "Alarm.LiveViewDurationIndex"},
    {"AlarmLink", "LiveViewDurationTime", "Alarm.LiveViewDurationTime"},
    {"AlarmLink", "LinkSoundType", "Alarm.LinkSoundType"},
    {"AlarmLink", "VoicePromptMode", "Alarm.VoicePromptMode"},
    {"AlarmLink", "LinkVideoTopDisplay", "Alarm.LinkVideoTopDisplay"},
    {"AlarmLink", "JumpToPreview", "Alarm.JumpToPreview"},
    {"AlarmLink", "LinkContentType", "Alarm.LinkContentType"},
    {"AlarmLink", "MapFlashDurationIndex", "Alarm.MapFlashDurationIndex"},
    {"AlarmLink", "MapFlashDurationTime", "Alarm.MapFlashDurationTime"},
    {"ShortcutKey", "PCShortcutKey", "Key.PCShortcutKey"},
    {"TvWall", "ExceedWndToChangeStream", "TvWall.ExceedWndToChangeStream"},
    {"TvWall", "BindWndMode", "TvWall.BindWndMode"},
    {"TvWall", "DBClickedToChangeStream", "TvWall.DBClickedToChangeStream"},
    {"TvWall", "DefaultStreamType", "TvWall.DefaultStreamType"},
    {"TvWall", "StayTime", "TvWall.StayTime"},
    {"AlarmLink", "MapFlashInfo", "Alarm.MapFlashInfo"},
};

}  // namespace

std::string DocumentFieldName(const std::string& group, const std::string& key) {
  for (const FieldName& field : kFieldNames) {
    if (group == field.group && key == field.key) return field.name;
  }
  return key.empty() ? group : group + "." + key;
}

}  // namespace LocalDBLogical
