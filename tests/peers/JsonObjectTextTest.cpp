// The peers' own styled writer against JsonCpp's toStyledString: the bytes
// of every document that the peers hand the plugin or store must stay the
// ones JsonCpp would give, for the values it writes itself and for those it
// leaves to JsonCpp.
#include <JsonObjectText.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

namespace {

Json::Value Parsed(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << text << ": " << errors;
  return value;
}

TEST(StyledJsonText, IsJsonCppsStyledTextByteForByte) {
  const std::string texts[] = {
      // What a settings document holds: groups of scalars, lists of entries.
      R"({"AlarmLink": {"EnableAlarmSound": 1, "Sound": "/usr/share/a b.wav", "On": true},
          "MapFlashInfo": [{"id": "1", "map_flash": "0"}, {"id": "2", "map_flash": "1"}],
          "WorkstationValues": {"vm": {"RecordConfig.RecPath": "/srv/rec"}}})",
      // Empty parts, nesting, arrays of scalars and of arrays.
      R"({"a": {}, "b": [], "c": [[]], "d": [{}], "e": [[1, 2], [3]], "f": {"g": {"h": [null]}}})",
      R"({"short": [1, 2, 3], "mixed": [1, "two", false, null, {"x": -1}, []]})",
      // Integers at their limits.
      R"({"min": -9223372036854775808, "max": 9223372036854775807,
          "umax": 18446744073709551615, "zero": 0, "neg": -42})",
      // Texts with the short escapes, and keys that need them.
      R"({"q": "say \"hi\"", "b": "back\\slash", "ctl": "\b\f\n\r\t", "slash": "a/b",
          "key \"quoted\"\n": 1, "": "empty key", "del": "\u007f"})",
      // Texts and keys that JsonCpp escapes further, each in a document of
      // its own: control and non-ASCII characters, a NUL inside a text.
      R"({"a": 1, "c": "\u0001\u001f"})", R"({"a": 1, "utf8": "caf\u00e9 \u4e2d"})",
      R"({"a": 1, "astral": "\ud83d\ude00"})", R"({"a": 1, "nul": "a\u0000b"})",
      R"({"a": 1, "\u00e9t\u00e9": 1})", R"(["x", "caf\u00e9"])",
      // Floating-point numbers, which JsonCpp writes itself.
      R"({"a": 1, "half": 1.5})", R"({"a": 1, "tiny": 1e-300})", R"({"a": 1, "tenth": 0.1})",
      R"({"a": 1, "whole": 2.0})", R"({"a": 1, "big": 1e300})",
      // Values that are no object.
      R"([1, {"a": [true]}, "x"])", R"("text")", "17", "-3", "null", "true", "[]", "{}", "2.5"};
  for (const std::string& text : texts) {
    const Json::Value value = Parsed(text);
    EXPECT_EQ(LocalDBLogical::StyledJsonText(value), value.toStyledString()) << text;
  }
}

TEST(StyledJsonText, ValuesWithCommentsAreWrittenAsJsonCppWritesThem) {
  Json::Value root = Parsed(R"({"a": {"b": 1}, "c": [2, 3]})");
  const Json::CommentPlacement placements[] = {Json::commentBefore, Json::commentAfterOnSameLine,
                                               Json::commentAfter};
  for (const Json::CommentPlacement placement : placements) {
    for (Json::Value* commented : {&root, &root["a"]["b"], &root["c"][1]}) {
      Json::Value copy = root;
      Json::Value& target = commented == &root                ? copy
                            : commented == &root["a"]["b"] ? copy["a"]["b"]
                                                             : copy["c"][1];
      target.setComment(std::string("// note"), placement);
      EXPECT_EQ(LocalDBLogical::StyledJsonText(copy), copy.toStyledString()) << placement;
    }
  }
}

}  // namespace
