// The name of the workstation a run stands at: the values of the fields
// that belong to one machine (its recording folders, say) are kept under it,
// and the copy of a user's settings that a workstation keeps for an outage
// and its pending changes are told apart by it.
#pragma once

#include <string>

class WorkstationName {
 public:
  // `given` (--workstation) when not empty, else $LOCALCONFIG_WORKSTATION
  // when set and not empty, else the host name. Throws ToolError (failed)
  // when none can be told.
  static std::string Resolve(const std::string& given);
};
