// Observers for the delivery benchmarks. Defined out of line, in a file of
// their own, so that neither the plugin's delivery nor the bare loop it is
// measured against can see through the virtual call.
#pragma once

#include <cstdint>

#include <local_config/IVideoConfig.h>

namespace bench {

// Notes the kind of every notification, as an observer that then reads the
// values it needs would.
class CountingObserver final : public LocalConfigLogical::IVideoConfigObserver {
 public:
  void OnConfigChanged(const Param& param) override;

  std::int64_t calls = 0;
  std::int64_t kindSum = 0;
};

}  // namespace bench
