// The shortcut key section (type 5).
#pragma once

#include <cstdint>

#include <local_config/IBasicConfig.h>

namespace LocalConfigLogical {

struct KeyConfigInfo {
  std::int32_t PCShortcutKey = 0;
};

class ORQ_INTERFACE IKeyConfigObserver {
 public:
  struct Param {
    std::int32_t kind;
  };
  virtual void OnConfigChanged(const Param& param) = 0;

 protected:
  ~IKeyConfigObserver() = default;
};

class ORQ_INTERFACE IKeyConfig : public IBasicConfig {
 public:
  // The three operations of IBasicConfig take the first slots and these six follow, so SetConfig
  // is the fourth and UnregisterObserver the ninth. Callers in other plugins rely on those
  // positions, so a new operation belongs after the last one, not between them.
  virtual std::int32_t SetConfig(const KeyConfigInfo& config) = 0;
  virtual std::int32_t SetDefaultConfig(const KeyConfigInfo& config) = 0;
  virtual std::int32_t GetConfig(KeyConfigInfo& out) = 0;
  virtual std::int32_t GetDefaultConfig(KeyConfigInfo& out) = 0;
  virtual bool RegisterObserver(IKeyConfigObserver* observer) = 0;
  virtual bool UnregisterObserver(IKeyConfigObserver* observer) = 0;

 protected:
  ~IKeyConfig() = default;
};

}  // namespace LocalConfigLogical
