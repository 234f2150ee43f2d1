// The TV wall section (type 6).
#pragma once

#include <cstdint>

#include <local_config/IBasicConfig.h>

namespace LocalConfigLogical {

// Default construction gives the built-in defaults.
struct TvWallConfigInfo {
  std::int32_t ExceedWndToChangeStream = 9;
  std::int32_t BindWndMode = 1;
  bool DBClickedToChangeStream = false;
  std::int32_t DefaultStreamType = 1;
  std::int32_t StayTime = 10;
};

class ORQ_INTERFACE ITvWallConfigObserver {
 public:
  struct Param {
    std::int32_t kind;
  };
  // Param carries a kind and no values, so an observer that needs the changed record has to fetch
  // it with GetConfig.
  virtual void OnConfigChanged(const Param& param) = 0;

 protected:
  ~ITvWallConfigObserver() = default;
};

class ORQ_INTERFACE ITvWallConfig : public IBasicConfig {
 public:
  virtual std::int32_t SetConfig(const TvWallConfigInfo& config) = 0;
  virtual std::int32_t SetDefaultConfig(const TvWallConfigInfo& config) = 0;
  virtual std::int32_t GetConfig(TvWallConfigInfo& out) = 0;
  virtual std::int32_t GetDefaultConfig(TvWallConfigInfo& out) = 0;
  // The section receives a plain pointer, and the observer's protected destructor keeps it from
  // being deleted through that pointer. Ownership stays with the registering side, which has to
  // unregister the observer before destroying it.
  virtual bool RegisterObserver(ITvWallConfigObserver* observer) = 0;
  virtual bool UnregisterObserver(ITvWallConfigObserver* observer) = 0;

 protected:
  ~ITvWallConfig() = default;
};

}  // namespace LocalConfigLogical
