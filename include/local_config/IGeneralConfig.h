// The general settings section (type 1): display, security and lock options.
#pragma once

#include <cstdint>

#include <local_config/IBasicConfig.h>

namespace LocalConfigLogical {

// Default construction gives the built-in defaults.
struct GeneralConfigInfo {
  bool NetTimeAdjust = false;
  bool AutoLoginBtn = false;
  bool AutoAdjustTalk = true;
  bool TransientFlag = false;  // in memory only, never stored
  std::int32_t TreeDisplayModel = 1;
  std::int32_t ScreenSoultionRatio = 2;
  bool PreviewSnapshot = true;
  bool ZoneInfoDisplay = false;
  // The ZoneInfoDisplay value of the document read into this record (0 or 1),
  // -1 before any; never compared nor stored.
  std::int32_t ZoneInfoDisplayAtLoad = -1;
  std::int32_t CPUOccupy = 50;
  bool EnableEncryption = false;
  bool EnableLock = true;
  std::int32_t Method = 0;
  std::int32_t CheckTime = 60;
  std::int32_t ACSCardInputMode = 0;
  std::int32_t PtzStepRate = 0;
  std::int32_t PtzStepRateTime = 100;
  std::int32_t KiloSeparateType = 0;
  std::int32_t DecimalSeparateType = 0;
};

// Told of each changed kind on the UI thread; reads the values with GetConfig.
class ORQ_INTERFACE IGeneralConfigObserver {
 public:
  struct Param {
    std::int32_t kind;
  };
  virtual void OnConfigChanged(const Param& param) = 0;

 protected:
  ~IGeneralConfigObserver() = default;
};

class ORQ_INTERFACE IGeneralConfig : public IBasicConfig {
 public:
  // Sets TransientFlag of the current record without raising a change.
  virtual void SetTransientFlag(bool value) = 0;
  virtual std::int32_t SetConfig(const GeneralConfigInfo& config) = 0;
  virtual std::int32_t SetDefaultConfig(const GeneralConfigInfo& config) = 0;
  virtual std::int32_t GetConfig(GeneralConfigInfo& out) = 0;
  virtual std::int32_t GetDefaultConfig(GeneralConfigInfo& out) = 0;
  virtual bool RegisterObserver(IGeneralConfigObserver* observer) = 0;
  virtual bool UnregisterObserver(IGeneralConfigObserver* observer) = 0;

 protected:
  ~IGeneralConfig() = default;
};

}  // namespace LocalConfigLogical
