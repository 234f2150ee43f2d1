// The time stamps of the database peers' revisions. Both peer libraries
// stamp with the same clock: libOrqPeers exports it to libOrqPostgresPeers
// (its header is not installed; no host calls it).
#pragma once

#include "PeersExport.h"

#include <ctime>
#include <string>

namespace LocalDBLogical {

// `when` as ISO 8601 in UTC to the second, "2024-05-01T09:30:00Z".
std::string UtcTimeText(std::time_t when);
ORQ_PEERS_API std::string CurrentUtcTime();

}  // namespace LocalDBLogical
