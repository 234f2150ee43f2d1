// The members that a JSON text gives more than once in one object. The JSON
// library keeps the last of them, as the plugin does when it reads a
// document; these are the others, which nothing reads.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

struct ShadowedMember {
  std::vector<std::string> path;
  Json::Value value;
};

class JsonDuplicateKeys {
 public:
  // Each earlier value of a key given twice; nothing when the text does not
  // parse. `more` tells that the text gives more keys twice than were looked at.
  static std::vector<ShadowedMember> Find(const std::string& text, bool& more);

  static constexpr std::size_t kMostRenamed = 200;
};
