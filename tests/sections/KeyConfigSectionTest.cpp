/*
 * Checks a configuration section that stores one integer, PCShortcutKey, from its facade down to
 * the manager's static readers and the JSON and XML writers. Tests of the facade build a fresh
 * Harness, store a record with SetConfig, and look at what NotifyChanged delivers or what the
 * writers put under the ShortcutKey group. Reader tests begin with a record holding 5, so that a
 * value left alone can be told from one that was read as 0. The last test joins both directions by
 * writing a value and reading it back.
 */
#include "KeyConfig.h"
#include "KeyConfigManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DocumentDriver.h"
#include "support/FacadeWithoutManager.h"
#include "support/SectionHarness.h"

namespace {

using namespace LocalConfigLogical;
using namespace document_driver;
using Harness = SectionHarness<KeyConfigManager, KeyConfig, IKeyConfigObserver>;
using Kinds = std::vector<std::int32_t>;

KeyConfigInfo Key(std::int32_t value) {
  KeyConfigInfo record;
  record.PCShortcutKey = value;
  return record;
}

TEST(KeySection, NewManagerHoldsZeroInBothRecords) {
  Harness h;
  // Both records start at -9, so a getter that returned 0 without filling its argument would fail
  // the checks below.
  KeyConfigInfo current = Key(-9), defaults = Key(-9);
  EXPECT_EQ(h.facade.GetConfig(current), 0);
  EXPECT_EQ(h.facade.GetDefaultConfig(defaults), 0);
  EXPECT_EQ(current.PCShortcutKey, 0);
  EXPECT_EQ(defaults.PCShortcutKey, 0);
  EXPECT_EQ(KeyConfigInfo().PCShortcutKey, 0);
  EXPECT_EQ(h.facade.GetConfigType(), 5);
  EXPECT_FALSE(h.facade.NotifyChanged());
  EXPECT_TRUE(h.Delivered().empty());
}

struct Sequence {
  const char* name;
  std::vector<std::int32_t> values;  // handed to SetConfig in turn on a new manager
  Kinds delivered;                   // by the following NotifyChanged
};

// A change is judged at each SetConfig against the record held at that moment, not by comparing
// the first state with the last. The values 3 and then 0 end where a new manager starts and still
// deliver kind 0, while 0 and 0 deliver nothing.
TEST(KeySection, ChangesAreAnnouncedOnceAsKindZero) {
  const Sequence cases[] = {
      {"one change", {3}, {0}},
      {"the same value twice", {3, 3}, {0}},
      {"changed back", {3, 0}, {0}},
      {"a negative value", {-1}, {0}},
      {"the current value", {0}, {}},
      {"the current value twice", {0, 0}, {}},
  };
  for (const Sequence& c : cases) {
    Harness h;
    for (std::int32_t value : c.values) EXPECT_EQ(h.facade.SetConfig(Key(value)), 0) << c.name;
    KeyConfigInfo stored;
    h.facade.GetConfig(stored);
    EXPECT_EQ(stored.PCShortcutKey, c.values.back()) << c.name;
    EXPECT_EQ(h.facade.NotifyChanged(), !c.delivered.empty()) << c.name;
    EXPECT_EQ(h.Delivered(), c.delivered) << c.name;
    // The second round stays silent only if the first NotifyChanged cleared the pending kind and
    // Delivered() returned just what had come since its last call.
    EXPECT_FALSE(h.facade.NotifyChanged()) << c.name;
    EXPECT_TRUE(h.Delivered().empty()) << c.name;
  }
}

TEST(KeySection, FacadeWithoutManagerAnswersMinusOne) {
  KeyConfig facade(nullptr);
  // The record holds 4 so that the last check can show that a facade with a null manager does not
  // write to it.
  KeyConfigInfo record = Key(4);
  ExpectSharedAnswersWithoutManager<IKeyConfigObserver>(facade, record, 5, -1);
  EXPECT_FALSE(facade.NotifyChanged());
  EXPECT_EQ(record.PCShortcutKey, 4);
}

TEST(KeySection, JsonWriterWritesAnIntegerInShortcutKey) {
  Harness h;
  h.facade.SetConfig(Key(-7));
  Json::Value doc;
  // The group already has a member of its own and a text under the very key to be written. The
  // writer must replace the text with the integer -7 and leave Other and the TvWall group as they
  // are.
  doc["ShortcutKey"]["Other"] = "kept";
  doc["ShortcutKey"]["PCShortcutKey"] = "old";
  doc["TvWall"]["StayTime"] = 3;
  EXPECT_EQ(h.facade.PacketJsonValue(doc), 0);
  EXPECT_TRUE(doc["ShortcutKey"]["PCShortcutKey"].isInt());
  EXPECT_EQ(doc["ShortcutKey"]["PCShortcutKey"], Json::Value(-7));
  EXPECT_EQ(doc["ShortcutKey"]["Other"], Json::Value("kept"));
  EXPECT_EQ(doc["TvWall"]["StayTime"], Json::Value(3));
  EXPECT_EQ(doc.size(), 2u);

  // The overload that takes a record writes that record, 12, and not the stored -7. Comparing
  // whole documents also shows that nothing else was added.
  Json::Value given;
  EXPECT_EQ(h.facade.PacketJsonValue(given, Key(12)), 0);
  Json::Value expected;
  expected["ShortcutKey"]["PCShortcutKey"] = 12;
  EXPECT_EQ(given, expected);
}

TEST(KeySection, XmlWriterAppendsToAnExistingGroup) {
  Harness h;
  h.facade.SetConfig(Key(-1));
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  root.append_child("TvWall");
  root.append_child("ShortcutKey").append_child("PCShortcutKey").text().set("2");
  EXPECT_EQ(h.facade.PacketXmlDoc(root), 0);
  // The existing ShortcutKey node is reused, but the key is appended after the old one instead of
  // replacing it, so 2 and -1 both remain. The JSON writer overwrites in the same situation.
  EXPECT_EQ(XmlText(root), "TvWall:\nShortcutKey: PCShortcutKey=2 PCShortcutKey=-1\n");

  pugi::xml_document empty;
  pugi::xml_node bare = empty.append_child("Root");
  h.facade.PacketXmlDoc(bare);
  EXPECT_EQ(XmlText(bare), "ShortcutKey: PCShortcutKey=-1\n");
}

struct JsonCase {
  const char* document;
  std::int32_t expected;  // from a record holding 5
};

TEST(KeySection, JsonReaderConversions) {
  // An absent group keeps 5. Once ShortcutKey is present, even as the plain number 3, the key is
  // set: 2147483648 is one above the int32 range and gives 0, as do a text and an array, while
  // true gives 1.
  const JsonCase cases[] = {
      {R"({"ShortcutKey": {}})", 0},
      {R"({"TvWall": {"PCShortcutKey": 3}})", 5},
      {R"({})", 5},
      {R"({"ShortcutKey": {"PCShortcutKey": -1}})", -1},
      {R"({"ShortcutKey": {"PCShortcutKey": 2147483647}})", 2147483647},
      {R"({"ShortcutKey": {"PCShortcutKey": 2147483648}})", 0},
      {R"({"ShortcutKey": {"PCShortcutKey": "3"}})", 0},
      {R"({"ShortcutKey": {"PCShortcutKey": [3]}})", 0},
      {R"({"ShortcutKey": {"PCShortcutKey": true}})", 1},
      {R"({"ShortcutKey": 3})", 0},
  };
  for (const JsonCase& c : cases) {
    KeyConfigInfo record = Key(5);
    ReadJsonText<KeyConfigManager>(c.document, record);
    EXPECT_EQ(record.PCShortcutKey, c.expected) << c.document;
  }
}

TEST(KeySection, XmlReaderKnowsOnlyItsKey) {
  KeyConfigInfo record = Key(5);
  EXPECT_TRUE(KeyConfigManager::ReadXmlKey("PCShortcutKey", "12", record));
  EXPECT_EQ(record.PCShortcutKey, 12);
  // The return value tells whether the name is known, not whether the text was a number: "F5" is
  // stored as 0 and the call still answers true.
  EXPECT_TRUE(KeyConfigManager::ReadXmlKey("PCShortcutKey", "F5", record));
  EXPECT_EQ(record.PCShortcutKey, 0);
  EXPECT_TRUE(KeyConfigManager::ReadXmlKey("PCShortcutKey", "-3", record));
  EXPECT_EQ(record.PCShortcutKey, -3);
  // Names must match exactly, case included, and the name of the group is not a key. A refused
  // name leaves the record at -3.
  EXPECT_FALSE(KeyConfigManager::ReadXmlKey("ShortcutKey", "1", record));
  EXPECT_FALSE(KeyConfigManager::ReadXmlKey("pcshortcutkey", "1", record));
  EXPECT_FALSE(KeyConfigManager::ReadXmlKey("StayTime", "1", record));
  EXPECT_EQ(record.PCShortcutKey, -3);
}

TEST(KeySection, WrittenValueReadsBack) {
  for (std::int32_t value : {0, 7, -7, 2147483647}) {
    Harness h;
    h.facade.SetConfig(Key(value));
    Json::Value doc;
    h.facade.PacketJsonValue(doc);
    // 5 is none of the values tried, so a reader that left the record untouched could not pass.
    KeyConfigInfo fromJson = Key(5);
    ReadJsonText<KeyConfigManager>(doc.toStyledString(), fromJson);
    EXPECT_EQ(fromJson.PCShortcutKey, value);

    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("LocalConfig");
    h.facade.PacketXmlDoc(root);
    KeyConfigInfo fromXml = Key(5);
    // ReadXmlDocument returns the names the reader did not know, so an empty text means that every
    // key was taken.
    EXPECT_EQ(ReadXmlDocument<KeyConfigManager>(root, fromXml), "");
    EXPECT_EQ(fromXml.PCShortcutKey, value);
  }
}

}  // namespace
