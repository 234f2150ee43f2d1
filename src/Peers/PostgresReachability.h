// Whether a failure to connect means that the server cannot be reached
// (nothing answers at its address, or it turns connections away while it
// starts or stops), as opposed to a server that answered and refused: wrong
// credentials, no such database. Only the first is an outage that a
// workstation may ride out on its own copy of the settings; the others are
// faults to be told and fixed.
#pragma once

#include "PostgresTarget.h"

namespace LocalDBLogical {

class PostgresReachability {
 public:
  // Asks the server at `target` without logging in (libpq's ping, within 2
  // seconds). True when it could not be reached.
  static bool Unreachable(const PostgresTarget& target);
};

}  // namespace LocalDBLogical
