/*
 * Tallies notifications in two running totals that nothing here resets.
 */
#include "support/Observers.h"

namespace bench {

void CountingObserver::OnConfigChanged(const Param& param) {
  ++calls;
  kindSum += param.kind;
}

}  // namespace bench
