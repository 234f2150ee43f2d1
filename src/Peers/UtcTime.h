// The time stamps of the database peers' revisions.
#pragma once

#include <ctime>
#include <string>

namespace LocalDBLogical {

// `when` as ISO 8601 in UTC to the second, "2024-05-01T09:30:00Z".
std::string UtcTimeText(std::time_t when);
std::string CurrentUtcTime();

}  // namespace LocalDBLogical
