// The JSON bodies the console's API takes, read into what the tool's runs
// need. Every text that becomes an argument of a run is checked here: no
// NUL (an argument vector cannot hold one), no '=' in a field's name (it
// would move the split of "FIELD=VALUE"). A body that is not what its route
// takes throws BodyError with the message the answer carries.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class BodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace RequestBodies {

// {"changes":[{"field":"Video.X","value":"9","expected":"4"},...]}, at
// least one change; "expected" optional.
struct SettingChange {
  std::string field;
  std::string value;
  bool hasExpected = false;
  std::string expected;
};
std::vector<SettingChange> SettingChanges(const std::string& body);

// {"revision":N}, N a whole number from 1.
std::int64_t Revision(const std::string& body);

// {"lock":[{"field":..,"value":..}],"unlock":["Video.X",..]}, either
// optional, not both empty.
struct PolicyChange {
  std::vector<std::pair<std::string, std::string>> lock;
  std::vector<std::string> unlock;
};
PolicyChange Policy(const std::string& body);

// {"document":"TEXT"} and, where `needsVersion`, "version":N (the version
// the imported defaults are stored under, a whole number).
struct Document {
  std::string text;
  std::int64_t version = 0;
};
Document DocumentOf(const std::string& body, bool needsVersion);

}  // namespace RequestBodies
