// The video settings section (type 2): live view, picture access and playback.
#pragma once

#include <cstdint>

#include <local_config/IBasicConfig.h>

namespace LocalConfigLogical {

// Default construction gives the built-in defaults.
struct VideoConfigInfo {
  std::int32_t ConnectType = 1;
  // Other plugins read this struct by reference, so its layout is shared with them. With four-byte
  // alignment, ConnectType is at offset 0, this flag at 4 and StreamType at 8, with three padding
  // bytes between. Adding or moving a field shifts those after it, and records must be compared
  // field by field, not as raw bytes.
  bool MultiCast = false;
  std::int32_t StreamType = 1;
  bool AutoAdapt = true;
  std::int32_t StreamMode = 0;
  std::int32_t PlayMode = 3;
  std::int32_t VideoCutiontime = 1500;
  bool DblkChage2MainStream = true;
  std::int32_t DblkChage2MainStreamEffect = 1;
  std::int32_t PreviewWndSplitNum = 4;
  std::int32_t StreamTypeByWndSplit = 9;
  std::int32_t StreamTypeByWndSplitEffect = 1;
  std::int32_t InstantTime = 30;
  bool InstantTimeCustomize = false;
  std::int32_t InstantTimeUnit = 2;
  std::int32_t SilentClosemMode = 1;
  std::int32_t SilentCloseVideo = 0;
  std::int32_t DecodeMode = 0;
  std::int32_t CpuThreshold = 30;
  bool IconSizeSmall = false;
  std::int32_t VideoScaleType = 1;
  bool StartupPreviewType = false;
  std::int32_t ContinueNum = 2;
  std::int32_t TimeSpan = 2;
  bool InstantPlayback = false;
  std::int32_t PlaybackTime = 15;
  bool PlaybackPreView = false;
  std::int32_t LargePicAdjustment = 0;
  std::int32_t PlaybackWndSplitNum = 9;
  std::int32_t PlayBackDevRecordStreamType = 0;
  std::int32_t PlayBackPlayPriority = 0;
  std::int32_t DisplayRecordType = 0;
  std::int32_t VisualTrackMode = 0;
  std::int32_t PlayBackRelayTolerance = 2;
  bool AlOverlay = true;
  bool ImageOverlay = true;
  bool SyncPlaybackSpeedLimit = true;
  // An integer, unlike the bool switches above, so the record can hold values other than 0 and 1;
  // don't narrow it to bool when copying.
  std::int32_t EnableBandwidthOptimizate = 0;
  std::int32_t OptimizateType = 0;
  std::int32_t Autoplay = 1;
};

class ORQ_INTERFACE IVideoConfigObserver {
 public:
  struct Param {
    std::int32_t kind;
  };
  virtual void OnConfigChanged(const Param& param) = 0;

 protected:
  ~IVideoConfigObserver() = default;
};

class ORQ_INTERFACE IVideoConfig : public IBasicConfig {
 public:
  // Takes a whole record, not a difference. To change one field, start from GetConfig and alter
  // that copy: a fresh VideoConfigInfo with only PlaybackTime set would also carry the built-in
  // values of the other 39 fields, such as 4 for PreviewWndSplitNum.
  virtual std::int32_t SetConfig(const VideoConfigInfo& config) = 0;
  virtual std::int32_t SetDefaultConfig(const VideoConfigInfo& config) = 0;
  virtual std::int32_t GetConfig(VideoConfigInfo& out) = 0;
  virtual std::int32_t GetDefaultConfig(VideoConfigInfo& out) = 0;
  virtual bool RegisterObserver(IVideoConfigObserver* observer) = 0;
  virtual bool UnregisterObserver(IVideoConfigObserver* observer) = 0;

 protected:
  ~IVideoConfig() = default;
};

}  // namespace LocalConfigLogical
