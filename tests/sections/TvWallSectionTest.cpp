/*
 * Checks the TvWall section with a table: Fields() describes each field by name, accessors,
 * built-in value and change kind, and the loops here and the shared field_cases helpers walk it.
 * DistinctRecord() holds OtherValue(field, i) for the field at position i, and Values() turns a
 * record into a list of ints so that two records can be compared in one check. The tests follow a
 * record through the facade, then both writers and both readers, and end with a round trip. A new
 * field needs a row in the table and new totals in the JSON writer tests.
 */
#include "TvWallConfig.h"
#include "TvWallConfigManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/DocumentDriver.h"
#include "support/FacadeWithoutManager.h"
#include "support/FieldCases.h"
#include "support/SectionHarness.h"

namespace {

using namespace LocalConfigLogical;
using namespace document_driver;
using Harness = SectionHarness<TvWallConfigManager, TvWallConfig, ITvWallConfigObserver>;
using Kinds = std::vector<std::int32_t>;
using R = TvWallConfigInfo;

// One field of the record; its document key is its name.
struct Field {
  const char* name;
  // Lets the XML reader test write a number other than 1 for true.
  bool isBool;
  std::function<int(const R&)> get;
  std::function<void(R&, int)> set;
  // The value of a default-constructed record.
  int builtIn;
  // The number delivered to observers when this field changes.
  int kind;
};

// Builds one row from a member name, so that the key text, the type test and both accessors stay
// in step. Values pass through int: setting 2 on a bool member stores true and reads back as 1,
// while an integer member keeps 2.
#define TVWALL_FIELD(name, builtIn, kind)                                               \
  Field {                                                                                \
    #name, std::is_same<decltype(R::name), bool>::value,                                 \
        [](const R& r) { return static_cast<int>(r.name); },                             \
        [](R& r, int v) { r.name = static_cast<decltype(R::name)>(v); }, builtIn, kind   \
  }

// In the order of the record and of both writers.
const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = {
      TVWALL_FIELD(ExceedWndToChangeStream, 9, 1),
      TVWALL_FIELD(BindWndMode, 1, 2),
      TVWALL_FIELD(DBClickedToChangeStream, 0, 3),
      TVWALL_FIELD(DefaultStreamType, 1, 4),
      TVWALL_FIELD(StayTime, 10, 5),
  };
  return fields;
}

int OtherValue(const Field& field, std::size_t index) {
  return field_cases::OtherValue(field, index);
}
R DistinctRecord() { return field_cases::DistinctRecord<R>(Fields()); }
std::vector<int> Values(const R& record) { return field_cases::Values(Fields(), record); }
// Hides the quiet argument, so that the shared checks can announce changes through a function that
// takes just the facade.
bool Notify(TvWallConfig& facade) { return facade.NotifyChanged(false); }

TEST(TvWallSection, NewManagerHoldsTheBuiltInDefaultsInBothRecords) {
  field_cases::ExpectBuiltInDefaults<Harness, R>(Fields(), 6, Notify);
}

TEST(TvWallSection, EachFieldRaisesItsOwnChangeKind) {
  field_cases::ExpectEachFieldRaisesItsKind<Harness, R>(Fields(), Notify);
}

TEST(TvWallSection, QuietChangesNothing) {
  for (bool quiet : {false, true}) {
    Harness h;
    R record;
    record.DBClickedToChangeStream = true;
    record.StayTime = 30;
    h.facade.SetConfig(record);
    EXPECT_TRUE(h.facade.NotifyChanged(quiet)) << quiet;
    // 3 and 5 are the kinds of the two fields changed above. Both settings of quiet must deliver
    // them, since this section withholds none of them.
    EXPECT_EQ(h.Delivered(), (Kinds{3, 5})) << quiet;
    EXPECT_FALSE(h.facade.NotifyChanged(quiet)) << quiet;
    EXPECT_TRUE(h.Delivered().empty()) << quiet;
  }
}

TEST(TvWallSection, FacadeWithoutManagerAnswersMinusOne) {
  TvWallConfig facade(nullptr);
  R record = DistinctRecord();
  ExpectSharedAnswersWithoutManager<ITvWallConfigObserver>(facade, record, 6, -1);
  EXPECT_FALSE(facade.NotifyChanged(false));
  EXPECT_FALSE(facade.NotifyChanged(true));
  EXPECT_EQ(Values(record), Values(DistinctRecord()));
}

TEST(TvWallSection, JsonWriterWritesIntegersInTvWall) {
  Json::Value doc;
  EXPECT_EQ(TvWallConfigManager::PacketJsonValue(doc, R()), 0);
  for (const Field& field : Fields()) {
    // doc is not const, so operator[] adds a missing member as null. A key the writer left out
    // therefore fails at isInt() and not at the size check below.
    const Json::Value& value = doc["TvWall"][field.name];
    EXPECT_TRUE(value.isInt()) << field.name;
    // DBClickedToChangeStream is a bool in the record but is stored as the number 0 or 1, never as
    // true or false.
    EXPECT_FALSE(value.isBool()) << field.name;
    EXPECT_EQ(value.asInt(), field.builtIn) << field.name;
  }
  EXPECT_EQ(doc["TvWall"].size(), 5u);
  EXPECT_EQ(doc.size(), 1u);

  Json::Value distinct;
  TvWallConfigManager::PacketJsonValue(distinct, DistinctRecord());
  for (std::size_t i = 0; i < Fields().size(); ++i) {
    EXPECT_EQ(distinct["TvWall"][Fields()[i].name], Json::Value(OtherValue(Fields()[i], i)))
        << Fields()[i].name;
  }
}

TEST(TvWallSection, JsonWriterKeepsOtherMembersAndOverwritesItsOwn) {
  Harness h;
  R record;
  record.DBClickedToChangeStream = true;
  h.facade.SetConfig(record);
  Json::Value doc;
  doc["TvWall"]["Other"] = "kept";
  doc["TvWall"]["DBClickedToChangeStream"] = false;
  // The stored record still has the built-in 10 here, so overwriting has to replace the type as
  // well as the value.
  doc["TvWall"]["StayTime"] = "old";
  doc["ShortcutKey"]["PCShortcutKey"] = 2;
  EXPECT_EQ(h.facade.PacketJsonValue(doc), 0);
  EXPECT_EQ(doc["TvWall"]["DBClickedToChangeStream"], Json::Value(1));
  EXPECT_TRUE(doc["TvWall"]["DBClickedToChangeStream"].isInt());
  EXPECT_EQ(doc["TvWall"]["StayTime"], Json::Value(10));
  EXPECT_EQ(doc["TvWall"]["Other"], Json::Value("kept"));
  EXPECT_EQ(doc["ShortcutKey"]["PCShortcutKey"], Json::Value(2));
  // The five keys of the section and Other.
  EXPECT_EQ(doc["TvWall"].size(), 6u);

  // The stored record has the flag set and the given one does not, so 0 shows that the given
  // record was written.
  Json::Value given;
  EXPECT_EQ(h.facade.PacketJsonValue(given, R()), 0);
  EXPECT_EQ(given["TvWall"]["DBClickedToChangeStream"], Json::Value(0));
}

TEST(TvWallSection, XmlWriterOrderAndReuseOfTheGroup) {
  Harness h;
  R record;
  record.DBClickedToChangeStream = true;
  record.StayTime = -5;
  h.facade.SetConfig(record);
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  root.append_child("ShortcutKey");
  root.append_child("TvWall").append_child("StayTime").text().set("3");
  EXPECT_EQ(h.facade.PacketXmlDoc(root), 0);
  // The second call finds the same TvWall node again but appends all its keys once more, so
  // StayTime ends up there three times: the earlier 3, then -5 and -5.
  EXPECT_EQ(h.facade.PacketXmlDoc(root), 0);
  EXPECT_EQ(XmlText(root),
            "ShortcutKey:\n"
            "TvWall: StayTime=3 ExceedWndToChangeStream=9 BindWndMode=1 DBClickedToChangeStream=1 "
            "DefaultStreamType=1 StayTime=-5 ExceedWndToChangeStream=9 BindWndMode=1 "
            "DBClickedToChangeStream=1 DefaultStreamType=1 StayTime=-5\n");
}

TEST(TvWallSection, JsonReaderConversions) {
  R record;
  ReadJsonText<TvWallConfigManager>(
      R"({"TvWall": {"DBClickedToChangeStream": 2, "StayTime": -1, "BindWndMode": "two"}})",
      record);
  EXPECT_TRUE(record.DBClickedToChangeStream);
  EXPECT_EQ(record.StayTime, -1) << "no range check";
  EXPECT_EQ(record.BindWndMode, 0) << "a text where a number is expected reads as absent";
  EXPECT_EQ(record.ExceedWndToChangeStream, 0) << "a present group without the key reads 0";
  EXPECT_EQ(record.DefaultStreamType, 0);

  // A TvWall member that is present but empty, or not an object at all, sets the fields to 0 and
  // not to their built-in values. Only an absent group, tried in the next loop, leaves the record
  // alone.
  for (const char* document : {R"({"TvWall": {}})", R"({"TvWall": 4})", R"({"TvWall": [1]})"}) {
    R empty = DistinctRecord();
    ReadJsonText<TvWallConfigManager>(document, empty);
    EXPECT_EQ(Values(empty), (std::vector<int>{0, 0, 0, 0, 0})) << document;
  }

  for (const char* document :
       {R"({})", R"({"RealMonitorInfo": {"StayTime": 1}, "ShortcutKey": {"BindWndMode": 1}})"}) {
    R kept = DistinctRecord();
    ReadJsonText<TvWallConfigManager>(document, kept);
    EXPECT_EQ(Values(kept), Values(DistinctRecord())) << document;
  }

  R flags;
  ReadJsonText<TvWallConfigManager>(R"({"TvWall": {"DBClickedToChangeStream": true}})", flags);
  EXPECT_TRUE(flags.DBClickedToChangeStream);
  // The flag is true from the read before, so an object in place of a number must clear it and not
  // merely be passed over.
  ReadJsonText<TvWallConfigManager>(R"({"TvWall": {"DBClickedToChangeStream": {"a": 1}}})", flags);
  EXPECT_FALSE(flags.DBClickedToChangeStream);
}

TEST(TvWallSection, XmlReaderKnowsEachKeyByName) {
  for (std::size_t i = 0; i < Fields().size(); ++i) {
    const Field& field = Fields()[i];
    R record;
    const int value = OtherValue(field, i);
    // A bool field gets three times its value, so true arrives as "3" and must still count as
    // true.
    const std::string text = std::to_string(field.isBool ? 3 * value : value);
    EXPECT_TRUE(TvWallConfigManager::ReadXmlKey(field.name, text.c_str(), record)) << field.name;
    R expected;
    field.set(expected, value);
    // All fields are compared, which also shows that reading one key changes no other field.
    EXPECT_EQ(Values(record), Values(expected)) << field.name;
  }

  R record;
  // StayTime starts at 10, so the 0 proves that the text was converted and not skipped.
  EXPECT_TRUE(TvWallConfigManager::ReadXmlKey("StayTime", "soon", record));
  EXPECT_EQ(record.StayTime, 0);
  EXPECT_TRUE(TvWallConfigManager::ReadXmlKey("StayTime", "4", record));
  EXPECT_TRUE(TvWallConfigManager::ReadXmlKey("StayTime", "8", record));
  EXPECT_EQ(record.StayTime, 8) << "the later one wins";
  EXPECT_TRUE(TvWallConfigManager::ReadXmlKey("DBClickedToChangeStream", "-1", record));
  EXPECT_TRUE(record.DBClickedToChangeStream);
  // The group's name, a name in another case and a key of another section are refused, and
  // StayTime keeps its 8.
  EXPECT_FALSE(TvWallConfigManager::ReadXmlKey("TvWall", "1", record));
  EXPECT_FALSE(TvWallConfigManager::ReadXmlKey("staytime", "1", record));
  EXPECT_FALSE(TvWallConfigManager::ReadXmlKey("PCShortcutKey", "1", record));
  EXPECT_EQ(record.StayTime, 8);
}

TEST(TvWallSection, WrittenRecordReadsBack) {
  Harness h;
  const R record = DistinctRecord();
  h.facade.SetConfig(record);

  Json::Value doc;
  h.facade.PacketJsonValue(doc);
  R fromJson;
  // The JSON passes through text and is parsed again, while the XML below is read straight from
  // the tree that was written.
  ReadJsonText<TvWallConfigManager>(doc.toStyledString(), fromJson);
  EXPECT_EQ(Values(fromJson), Values(record));

  pugi::xml_document xml;
  pugi::xml_node root = xml.append_child("LocalConfig");
  h.facade.PacketXmlDoc(root);
  R fromXml;
  EXPECT_EQ(ReadXmlDocument<TvWallConfigManager>(root, fromXml), "");
  EXPECT_EQ(Values(fromXml), Values(record));
}

}  // namespace
