// The members that a JSON text gives more than once in one object. The JSON
// library keeps the last of them, as the plugin does when it reads a
// document; these are the others, which nothing reads.
//
// Which keys a text gives twice, and where, comes from one pass of an event
// parser (nlohmann-json's SAX interface) over the text; the names are the JSON
// library's own decoding of each key, and the values those it reads, so that
// the findings speak of what the plugin reads.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

struct ShadowedMember {
  std::vector<std::string> path;
  Json::Value value;
};

// A key that stands again in the object that gave it before: `begin` is the
// offset of its opening quote, `end` just past its closing one, `name` the key
// as the JSON library decodes it.
struct RepeatedKey {
  std::size_t begin;
  std::size_t end;
  std::string name;
};

class JsonDuplicateKeys {
 public:
  // Each earlier value of a key given twice; nothing when the text does not
  // parse. `more` tells that the text gives more keys twice than are named.
  static std::vector<ShadowedMember> Find(const std::string& text, bool& more);

  // Every key of `text` that its object gave before, in the order of the
  // text. The event parser reads a copy of the text in which what the JSON
  // library reads past JSON (a number such as 01, a line break inside a
  // text, a lone second half of a surrogate pair, a trailing comma) stands
  // as JSON of the same length, so that it stops only where the library
  // does too; `whole` tells that it read the whole value.
  static std::vector<RepeatedKey> Repeated(const std::string& text, bool& whole);

  // The values named are those of the first keys given again; a document of
  // copied lines by the thousand is reported in bounded length.
  static constexpr std::size_t kMostRenamed = 200;
};
