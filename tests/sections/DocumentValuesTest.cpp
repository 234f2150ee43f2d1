/*
 * Pins down how loosely typed text and JSON values become the plain fields of a record. Most tests
 * run a table of inputs and expected results through a converter, so a new edge case is one more
 * row. A value that cannot be converted yields 0, an empty text or an empty group, and none of
 * these tests expects an error from a converter.
 */
#include "DocumentValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace LocalConfigLogical;

TEST(IsDirectoryPath, JudgesTheTextAlone) {
  const struct {
    const char* path;
    bool directory;
  } cases[] = {
      {"D:\\Record\\Video", true}, {"D:/Record/", true},       {"D:", true},
      {".", true},                 {"..", true},               {"D:/Record/a.b.", true},
      {"D:/Record/.hidden", true}, {"D:/Record/rec.mp4", false}, {"", false},
      {"D:\\Record\\rec.mp4", false}, {"rec.mp4", false},      {"/data/rec", true},
      {"D:\\Record\\", true},      {"/data/v1.2/rec", true},
  };
  // The expected values follow the last component: it counts as a file name only with text on both
  // sides of a dot. So "rec.mp4" is refused, while ".hidden", "a.b." and the "rec" of
  // "/data/v1.2/rec" pass.
  for (const auto& c : cases) EXPECT_EQ(IsDirectoryPath(c.path), c.directory) << c.path;
  // No path holds a NUL, wherever it stands.
  for (const std::string& withNul :
       {std::string("/data/rec\0", 10), std::string("/data/rec\0/x", 12), std::string(1, '\0'),
        std::string("\0/data/rec/", 11)}) {
    // The message shows only the part before the first NUL, because c_str() is printed as a C
    // string.
    EXPECT_FALSE(IsDirectoryPath(withNul)) << withNul.c_str();
  }
}

TEST(JsonConversions, RefusedTypesReadAsAbsent) {
  Json::Value array(Json::arrayValue);
  array.append(1);
  Json::Value object(Json::objectValue);
  object["a"] = 1;
  const struct {
    Json::Value value;
    std::int32_t asInt;
    std::string asText;
  } cases[] = {
      {Json::Value(), 0, ""},
      {Json::Value(17), 17, "17"},
      {Json::Value(-5), -5, "-5"},
      {Json::Value(true), 1, "true"},
      {Json::Value(2.75), 2, "2.75"},
      {Json::Value("12"), 0, "12"},
      {Json::Value(Json::UInt(4000000000u)), 0, "4000000000"},
      {Json::Value(Json::Int64(-3000000000LL)), 0, "-3000000000"},
      {Json::Value(1e300), 0, Json::Value(1e300).asString()},
      {array, 0, ""},
      {object, 0, ""},
  };
  // Numbers out of the 32-bit range give 0 instead of wrapping: 4000000000 reads as 0, yet its
  // text stays complete. A fraction is cut, 2.75 to 2, and the text "12" is not parsed as a
  // number.
  for (const auto& c : cases) {
    EXPECT_EQ(JsonToInt(c.value), c.asInt) << c.value.toStyledString();
    EXPECT_EQ(JsonToString(c.value), c.asText) << c.value.toStyledString();
  }
  EXPECT_EQ(JsonToInt64(Json::Value(Json::Int64(std::numeric_limits<std::int64_t>::max()))),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(JsonToInt64(Json::Value(Json::UInt64(std::numeric_limits<std::uint64_t>::max()))), 0);
  // 9.3e18 lies just above the largest signed 64-bit value, about 9.22e18.
  EXPECT_EQ(JsonToInt64(Json::Value(9.3e18)), 0);
  EXPECT_EQ(JsonToInt64(Json::Value("5")), 0);
  // Unlike JsonToInt64, which reads the text "5" as 0, this conversion accepts decimal text as
  // well as a number.
  EXPECT_EQ(JsonNumberOrDecimalText(Json::Value("-12")), -12);
  EXPECT_EQ(JsonNumberOrDecimalText(Json::Value(12)), 12);
}

TEST(JsonConversions, GroupThatIsNotAnObjectReadsAsEmpty) {
  Json::Value root(Json::objectValue);
  root["A"] = 5;
  root["B"]["k"] = 1;
  EXPECT_TRUE(JsonGroup(root, "A").isObject());
  EXPECT_TRUE(JsonGroup(root, "A").empty());
  EXPECT_EQ(JsonGroup(root, "B")["k"].asInt(), 1);
  // Here the root itself is no object, so there is nothing to look "B" up in.
  EXPECT_TRUE(JsonGroup(Json::Value(3), "B").empty());
}

TEST(XmlConversions, ReadsAsAtoi) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {{"1024", 1024}, {"  -7", -7}, {"+3x", 3}, {"abc", 0}, {"", 0}, {"0x10", 0},
               {"0", 0}, {"000123", 123}, {"999999999", 999999999},
               {"1234567890", 1234567890}, {"2147483647", 2147483647}, {"0002147483647", 2147483647},
               {"-2147483648", -2147483647 - 1}, {"12 ", 12}, {"7\n", 7}, {"3.9", 3}};
  // Parsing stops at the first character that is no digit, so "0x10" gives 0 and "3.9" gives 3.
  // Leading zeros do not mean octal: "000123" is 123.
  for (const auto& c : cases) EXPECT_EQ(XmlTextToInt(c.text), c.value) << c.text;
}

TEST(AppendTextElement, AlwaysAppendsANewElement) {
  pugi::xml_document doc;
  pugi::xml_node parent = doc.append_child("AlarmLink");
  AppendTextElement(parent, "EnableAlarmSound", "1");
  // The repeated name must give a second element, not overwrite the first.
  AppendTextElement(parent, "EnableAlarmSound", "0");
  AppendIntElement(parent, "N", -12);
  std::vector<std::string> texts;
  for (pugi::xml_node child : parent.children()) {
    texts.push_back(std::string(child.name()) + "=" + child.text().get());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"EnableAlarmSound=1", "EnableAlarmSound=0", "N=-12"}));
}

}  // namespace
