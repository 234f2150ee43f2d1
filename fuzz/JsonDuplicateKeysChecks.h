// What the fuzz target of the tool's reader of keys a JSON document gives
// twice (`check`) holds for one input. The target and the ordinary test that
// replays its seeds and kept inputs share it, so that a replay goes exactly
// the fuzzer's way.
//
// Whatever the bytes, each key it names is a quoted key of the text, in the
// order of the text, decoded as the JSON library decodes it. Wherever the JSON
// library, as the plugin configures it, reads the whole text, the event
// parser reads the whole value too, and a naive second reading agrees: with
// the named keys renamed the library, refusing keys given twice, reads the
// text, and gives each of the first named back its name and it refuses it
// again.
#pragma once

#include "FuzzCheck.h"

#include <json/json.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "../tools/check/JsonDuplicateKeys.h"
#include "../tools/check/JsonText.h"

namespace json_duplicate_keys_checks {

// Whether the JSON library reads `text` when it refuses a key given twice.
inline bool ReadsWithoutRepeats(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception&) {
    FuzzCheck(false, "the plain reading succeeded, at the same depth");
    return false;
  }
}

// `text` with the keys of `keys` renamed, but for the one at `kept`.
inline std::string Renamed(const std::string& text, const std::vector<RepeatedKey>& keys,
                           std::size_t kept) {
  std::string prefix = "~r~";
  while (text.find(prefix) != std::string::npos) prefix += "~";
  std::string renamed = text;
  for (std::size_t i = keys.size(); i-- > 0;) {
    if (i == kept) continue;
    renamed.replace(keys[i].begin, keys[i].end - keys[i].begin,
                    "\"" + prefix + std::to_string(i) + "\"");
  }
  return renamed;
}

inline void Check(const std::string& text) {
  bool whole = false;
  const std::vector<RepeatedKey> keys = JsonDuplicateKeys::Repeated(text, whole);
  std::size_t after = 0;
  for (const RepeatedKey& key : keys) {
    FuzzCheck(key.begin >= after && key.end <= text.size() && key.end >= key.begin + 2 &&
                text[key.begin] == '"' && text[key.end - 1] == '"',
            "a named key is a quoted key, in the order of the text");
    Json::Value name;
    FuzzCheck(ParseJsonText(text.substr(key.begin, key.end - key.begin), name) &&
                name.isString() && name.asString() == key.name,
            "a key's name is the JSON library's decoding of it");
    after = key.end;
  }
  bool more = false;
  JsonDuplicateKeys::Find(text, more);
  FuzzCheck(more == (keys.size() > JsonDuplicateKeys::kMostRenamed),
          "more names the keys past those renamed");

  Json::Value root;
  if (!ParseJsonText(text, root)) return;
  FuzzCheck(whole, "the event parser reads the whole of what the JSON library reads");
  FuzzCheck(ReadsWithoutRepeats(Renamed(text, keys, keys.size())),
          "with every named key renamed, no key stands twice");
  for (std::size_t i = 0; i < keys.size() && i < 8; ++i) {
    FuzzCheck(!ReadsWithoutRepeats(Renamed(text, keys, i)), "a named key stands twice");
  }
}

}  // namespace json_duplicate_keys_checks
