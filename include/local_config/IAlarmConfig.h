// The alarm link section (type 4): reactions to alarms, with a two-stage edit
// (a pending record that is committed or cancelled) and the per-alarm-type
// table kept in step with the alarm type files.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <local_config/IBasicConfig.h>

namespace LocalConfigLogical {

// One alarm type's sound and map-flash settings.
struct AlarmTypeSetting {
  std::int32_t id = -1;
  std::int32_t play_mode = -1;
  std::string name;
  std::string file;
  std::string custom_sound;
  std::string custom_text_sound;
  bool map_flash = false;
  bool reserved_flag = false;
  // True for entries read from the file: such an entry that the file lacks is
  // added by the full save only when its play_mode is not 0.
  bool optional_in_file = true;
};

// Alarm category id to "flashes on the map".
typedef std::map<std::int32_t, bool> MapFlashTable;
// Alarm type id to its settings; each entry's key equals its id.
typedef std::map<std::int32_t, AlarmTypeSetting> AlarmTypeTable;

// Default construction gives the built-in defaults.
struct AlarmLinkInfo {
  bool EnableAlarmSound = true;
  bool EnableAlarmSoundLoop = false;
  bool EnableMapFlash = true;
  bool EnableLinkVideo = true;
  std::int32_t LinkSoundType = 0;
  std::int32_t VoicePromptMode = 0;
  std::int32_t PopUpDurationIndex = 0;
  std::int32_t PopUpDurationTime = 0;
  std::int32_t LiveViewDurationIndex = 0;
  std::int32_t LiveViewDurationTime = 0;
  bool LinkVideoTopDisplay = false;
  bool JumpToPreview = true;
  std::int32_t LinkVideoDisplayType = 0;
  MapFlashTable MapFlashInfo;
  AlarmTypeTable AlarmTypeInfo;
  std::int32_t MapFlashDurationIndex = 0;
  std::int32_t MapFlashDurationTime = 20;
  std::int32_t LinkContentType = 0;
};

class ORQ_INTERFACE IAlarmConfigObserver {
 public:
  struct Param {
    std::int32_t kind;
  };
  virtual void OnConfigChanged(const Param& param) = 0;

 protected:
  ~IAlarmConfigObserver() = default;
};

class ORQ_INTERFACE IAlarmConfig : public IBasicConfig {
 public:
  // With `apply` false the record becomes the pending one; with true it
  // becomes current at once.
  virtual std::int32_t SetConfig(const AlarmLinkInfo& config, bool apply) = 0;
  virtual std::int32_t SetDefaultConfig(const AlarmLinkInfo& config) = 0;
  // The pending record while one is pending, else the current one.
  virtual std::int32_t GetConfig(AlarmLinkInfo& out) = 0;
  virtual std::int32_t GetDefaultConfig(AlarmLinkInfo& out) = 0;
  virtual void CancelPendingConfig() = 0;
  virtual std::int32_t CommitPendingConfig() = 0;
  virtual bool RegisterObserver(IAlarmConfigObserver* observer) = 0;
  virtual bool UnregisterObserver(IAlarmConfigObserver* observer) = 0;

 protected:
  ~IAlarmConfig() = default;
};

}  // namespace LocalConfigLogical
