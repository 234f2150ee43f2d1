/*
 * Exercises the reading and saving of an XML file with two top-level elements, map-flash
 * categories and alarm types, and the writer that replaces a file in one step. A save test puts a
 * known file into a temporary directory, runs a saver on it with two in-memory tables, reads the
 * result from disk and flattens it to text, so values and their order are compared together. The
 * savers answer 1 for saved, 0 for a failed write and -1 for an unusable or missing file. The last
 * tests compare the full save with a slow model kept here, which must follow its rules.
 */
#include "AlarmTypeFile.h"
#include "AlarmTypeFileSave.h"
#include "AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDataDir.h"

namespace {

using namespace LocalConfigLogical;

// Log records are expected to carry these names and not those of AlarmTypeFileSave, so a saver
// that logs under its own class name fails the tests.
const char kSource[] = "src/Logical/LocalConfigLogical/AlarmConfigManager";
const char kSaveAll[] = "LocalConfigLogical::AlarmConfigManager::SaveAllAlarmSettingDetail";
const char kSaveVariant[] = "LocalConfigLogical::AlarmConfigManager::SaveAlarmSettingDetail";

const char kFile[] = "AlarmTypeInfo.xml";

// Besides plain entries the sample holds what the tables cannot store: the attributes note,
// version, label and extra, elements without an id, and a Note with text. A save has to carry
// these through, so a saver that rebuilt the file from its tables would lose them and fail.
const char kSample[] = R"(<?xml version="1.0" encoding="utf-8"?>
<MapFlashInfo note="kept">
	<Category id="1" map_flash="1" label="fire" />
	<Category id="2" map_flash="0" />
	<Category map_flash="1" />
</MapFlashInfo>
<AlarmTypeInfo version="7">
	<Type id="3" name="Motion" file="motion.wav" custom_sound="" custom_text_sound="" map_flash="0" play_mode="1" extra="x" />
	<Type id="5" name="Tamper" file="tamper.wav" custom_sound="/s/t.wav" custom_text_sound="t" map_flash="1" play_mode="0" />
	<Type name="NoId" play_mode="3" />
	<Note>free text</Note>
</AlarmTypeInfo>
)";

using Saver = std::int32_t (*)(const MapFlashTable&, const AlarmTypeTable&, const std::string&);
// Pairs a saver with the function name its log records must show; the name also labels failures in
// the loops over both savers.
struct NamedSaver {
  const char* function;
  Saver save;
};
// The order counts: FailedSaveKeepsTheOldFileAndLeavesNoStrayFile matches the i-th error record
// with the i-th entry here.
const NamedSaver kSavers[] = {
    {kSaveAll, &AlarmTypeFileSave::SaveAll},
    {kSaveVariant, &AlarmTypeFileSave::UpdateExisting},
};

// "name=value" of every attribute, in document order.
std::string Attributes(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_attribute a : element.attributes()) {
    if (!text.empty()) text += ' ';
    text += std::string(a.name()) + "=" + a.value();
  }
  return text;
}

// Element name and attributes of every child of `group`, one per line.
std::string Children(pugi::xml_node group) {
  std::string text;
  for (pugi::xml_node child : group.children()) {
    // Text and other non-element nodes are skipped, which is why an element such as Note appears
    // as "Note: " without its text.
    if (child.type() != pugi::node_element) continue;
    text += std::string(child.name()) + ": " + Attributes(child) + "\n";
  }
  return text;
}

// The default of `optional` is what the parser gives an entry it reads. reserved_flag is not set
// here; a test that needs it sets it afterwards.
AlarmTypeSetting Setting(std::int32_t id, std::int32_t playMode, const std::string& name = "",
                         const std::string& file = "", const std::string& customSound = "",
                         const std::string& customText = "", bool mapFlash = false,
                         bool optional = true) {
  AlarmTypeSetting s;
  s.id = id;
  s.play_mode = playMode;
  s.name = name;
  s.file = file;
  s.custom_sound = customSound;
  s.custom_text_sound = customText;
  s.map_flash = mapFlash;
  s.optional_in_file = optional;
  return s;
}

pugi::xml_document Parse(const std::string& text) {
  pugi::xml_document doc;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns a document. After a failed load the caller goes on with whatever was
  // parsed.
  EXPECT_TRUE(doc.load_string(text.c_str()));
  return doc;
}

// GoogleTest builds a new fixture object for each test, so the directory, the sample file and the
// captured log are not shared between tests. Loops inside one test do share them and have to
// rewrite the file and clear the log themselves.
class AlarmTypeFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir.Write(kFile, kSample); }

  // Reads the file from disk again, so a check sees what was really written and not a document
  // still held in memory.
  pugi::xml_document Saved() const { return Parse(dir.Read(kFile)); }

  TempDataDir dir;
  LogCapture log;
};

// --- Parser -----------------------------------------------------------------

TEST(AlarmTypeParse, ReadsBothTablesWhateverTheOrderOfTheTopLevelElements) {
  const std::string categories =
      R"(<MapFlashInfo><Category id="1" map_flash="1"/>)"
      R"(<Category id="2" map_flash="0"/></MapFlashInfo>)";
  const std::string types =
      R"(<AlarmTypeInfo><Type id="3" name="Motion" file="m.wav" custom_sound="/c.wav" )"
      R"(custom_text_sound="ct" map_flash="1" play_mode="2"/></AlarmTypeInfo>)";
  for (const std::string& text : {categories + types, types + categories}) {
    MapFlashTable mapFlash;
    AlarmTypeTable alarmTypes;
    // The inner Parse returns a temporary document that is destroyed at the end of this statement,
    // together with its strings. The text fields compared below therefore have to be the table's
    // own copies.
    EXPECT_TRUE(AlarmTypeFile::Parse(Parse(text), mapFlash, alarmTypes)) << text;
    EXPECT_EQ(mapFlash, (MapFlashTable{{1, true}, {2, false}})) << text;
    ASSERT_EQ(alarmTypes.size(), 1u) << text;
    const AlarmTypeSetting& e = alarmTypes.at(3);
    EXPECT_EQ(e.id, 3);
    EXPECT_EQ(e.play_mode, 2);
    EXPECT_EQ(e.name, "Motion");
    EXPECT_EQ(e.file, "m.wav");
    EXPECT_EQ(e.custom_sound, "/c.wav");
    EXPECT_EQ(e.custom_text_sound, "ct");
    EXPECT_TRUE(e.map_flash);
    // Neither of these two comes from an attribute of the element: a parsed entry gets
    // reserved_flag false and optional_in_file true.
    EXPECT_FALSE(e.reserved_flag);
    EXPECT_TRUE(e.optional_in_file);
  }
}

// The categories are read before the types, and a failure does not undo what was read. Without
// MapFlashInfo both tables stay as they were, even though a valid Type is there; without
// AlarmTypeInfo the category 7 has already been added next to 40 when the answer turns false.
TEST(AlarmTypeParse, MissingTopLevelElementAnswersFalse) {
  const MapFlashTable mapBefore{{40, true}};
  AlarmTypeTable typesBefore;
  typesBefore[41] = Setting(41, 1, "kept");
  {
    MapFlashTable mapFlash = mapBefore;
    AlarmTypeTable alarmTypes = typesBefore;
    EXPECT_FALSE(AlarmTypeFile::Parse(
        Parse(R"(<AlarmTypeInfo><Type id="3" play_mode="1"/></AlarmTypeInfo>)"), mapFlash,
        alarmTypes));
    EXPECT_EQ(mapFlash, mapBefore) << "without MapFlashInfo nothing is read";
    EXPECT_EQ(alarmTypes.size(), 1u);
    EXPECT_EQ(alarmTypes.at(41).name, "kept");
  }
  {
    MapFlashTable mapFlash = mapBefore;
    AlarmTypeTable alarmTypes = typesBefore;
    EXPECT_FALSE(AlarmTypeFile::Parse(
        Parse(R"(<MapFlashInfo><Category id="7" map_flash="1"/></MapFlashInfo>)"), mapFlash,
        alarmTypes));
    EXPECT_EQ(mapFlash, (MapFlashTable{{7, true}, {40, true}})) << "the categories stay read";
    EXPECT_EQ(alarmTypes.size(), 1u);
  }
}

TEST(AlarmTypeParse, MissingAttributesDuplicatesAndOtherElements) {
  // The tables start filled because parsing merges into them: category 40 and type 41 are not in
  // the text and must survive.
  MapFlashTable mapFlash{{40, true}};
  AlarmTypeTable alarmTypes;
  // Every field of the old entry 12 differs from what a bare element gives, so a field left over
  // from before would show. The element has only a name, and the entry is replaced as a whole:
  // play mode 0, empty strings, both flags false and optional_in_file back to true.
  alarmTypes[12] = Setting(12, 5, "old", "old.wav", "/old", "oldtext", true, false);
  alarmTypes[12].reserved_flag = true;
  alarmTypes[41] = Setting(41, 1, "untouched");
  const char* text = R"(
    <MapFlashInfo>
      <Category map_flash="1"/>
      <Category id="4"/>
      <Category id="6" map_flash="2"/>
      <Cat id="9" map_flash="1"/>
      <Category id="-1" map_flash="1"/>
    </MapFlashInfo>
    <AlarmTypeInfo>
      <Type id="12" name="Only a name"/>
      <Type id="3" name="first" play_mode="1"/>
      <Type id="3" name="second" play_mode="2"/>
      <Type name="no id" play_mode="1"/>
      <Kind id="20" play_mode="1"/>
    </AlarmTypeInfo>)";
  EXPECT_TRUE(AlarmTypeFile::Parse(Parse(text), mapFlash, alarmTypes));
  // Categories 4 and 6 come from the text: a missing map_flash reads as false and the value 2 as
  // true. The Category without an id, the one with id -1 and the element called Cat add nothing.
  EXPECT_EQ(mapFlash, (MapFlashTable{{4, false}, {6, true}, {40, true}}));
  // Entries 3, 12 and 41. The Type without an id and the element called Kind are skipped, and of
  // the two elements with id 3 the later one wins.
  ASSERT_EQ(alarmTypes.size(), 3u);
  const AlarmTypeSetting& e = alarmTypes.at(12);
  EXPECT_EQ(e.id, 12);
  EXPECT_EQ(e.name, "Only a name");
  EXPECT_EQ(e.play_mode, 0);
  EXPECT_EQ(e.file, "");
  EXPECT_EQ(e.custom_sound, "");
  EXPECT_EQ(e.custom_text_sound, "");
  EXPECT_FALSE(e.map_flash);
  EXPECT_FALSE(e.reserved_flag);
  EXPECT_TRUE(e.optional_in_file);
  EXPECT_EQ(alarmTypes.at(3).name, "second");
  EXPECT_EQ(alarmTypes.at(3).play_mode, 2);
  EXPECT_EQ(alarmTypes.at(41).name, "untouched");
}

// --- The variant update -------------------------------------------------------

TEST_F(AlarmTypeFiles, VariantUpdateChangesOnlyTheElementsItFinds) {
  // Category 7 and type 99 are missing from the file. This saver does not append them, not even
  // 99, which is marked as not optional.
  const MapFlashTable mapFlash{{1, false}, {2, true}, {7, true}};
  AlarmTypeTable alarmTypes;
  alarmTypes[3] = Setting(3, 2, "Renamed", "new.wav", "/c.wav", "ct", true);
  alarmTypes[99] = Setting(99, 2, "Absent", "a.wav", "", "", false, false);
  EXPECT_EQ(AlarmTypeFileSave::UpdateExisting(mapFlash, alarmTypes, dir.File(kFile)), 1);

  const pugi::xml_document doc = Saved();
  // The name in the file stays "Motion" although the table says "Renamed": this saver leaves the
  // name attribute alone. Attributes that it does not know, such as label and extra, keep their
  // value and place.
  EXPECT_EQ(Attributes(doc.child("MapFlashInfo")), "note=kept");
  EXPECT_EQ(Children(doc.child("MapFlashInfo")),
            "Category: id=1 map_flash=0 label=fire\n"
            "Category: id=2 map_flash=1\n"
            "Category: map_flash=1\n");
  EXPECT_EQ(Attributes(doc.child("AlarmTypeInfo")), "version=7");
  EXPECT_EQ(Children(doc.child("AlarmTypeInfo")),
            "Type: id=3 name=Motion file=new.wav custom_sound=/c.wav custom_text_sound=ct "
            "map_flash=1 play_mode=2 extra=x\n"
            "Type: id=5 name=Tamper file=tamper.wav custom_sound=/s/t.wav custom_text_sound=t "
            "map_flash=1 play_mode=0\n"
            "Type: name=NoId play_mode=3\n"
            "Note: \n");
  EXPECT_STREQ(doc.child("AlarmTypeInfo").child("Note").text().get(), "free text");

  // Type 3 also changed its file, text sound and map flash, and both categories changed, but only
  // a new play mode and a new custom sound are logged, in that order.
  const std::vector<PrintLog::Record> records = log.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "[AlarmID=3]PlayMode is modified to 2");
  EXPECT_EQ(records[1].message, "[AlarmID=3]CustomSoundPath is modified to /c.wav");
  for (const PrintLog::Record& r : records) {
    EXPECT_EQ(r.level, 4);
    EXPECT_EQ(r.file, kSource);
    EXPECT_EQ(r.function, kSaveVariant);
    EXPECT_EQ(r.module, "");
  }
}

TEST_F(AlarmTypeFiles, UpdatedTypeGetsMissingAttributesAppendedInOrder) {
  for (const NamedSaver& saver : kSavers) {
    dir.Write(kFile, R"(<MapFlashInfo/><AlarmTypeInfo><Type id="8"/></AlarmTypeInfo>)");
    AlarmTypeTable alarmTypes;
    alarmTypes[8] = Setting(8, 4, "n", "f.wav", "/c", "t", true);
    EXPECT_EQ(saver.save({}, alarmTypes, dir.File(kFile)), 1) << saver.function;
    // An attribute that is missing is appended at the end, so the order of writing shows in the
    // file. Both savers first append play_mode, file, custom_sound, custom_text_sound and
    // map_flash. The full save then visits the element again through its search by id, finds these
    // present and adds only the name. A newly appended Type has another order, with name second
    // and play_mode last.
    const std::string expected =
        saver.save == &AlarmTypeFileSave::UpdateExisting
            ? "Type: id=8 play_mode=4 file=f.wav custom_sound=/c custom_text_sound=t map_flash=1\n"
            : "Type: id=8 play_mode=4 file=f.wav custom_sound=/c custom_text_sound=t map_flash=1 "
              "name=n\n";
    EXPECT_EQ(Children(Saved().child("AlarmTypeInfo")), expected) << saver.function;
  }
}

TEST_F(AlarmTypeFiles, UpdateLogsOnlyValuesThatChange) {
  // The comparison works on the values as read. A missing play_mode reads as -1, so a table value
  // of -1 logs nothing while 0 does; play_mode "x" reads as 0, so 0 logs nothing. The case "%s %n"
  // shows that a path from the table is logged as plain text and not taken as a format string.
  const struct {
    const char* element;
    std::int32_t playMode;
    const char* customSound;
    std::vector<std::string> messages;
  } cases[] = {
      {R"(<Type id="3" play_mode="1" custom_sound="/a"/>)", 1, "/a", {}},
      {R"(<Type id="3" play_mode="1" custom_sound="/a"/>)", 2, "/a",
       {"[AlarmID=3]PlayMode is modified to 2"}},
      {R"(<Type id="3" play_mode="1" custom_sound="/a"/>)", 1, "",
       {"[AlarmID=3]CustomSoundPath is modified to "}},
      {R"(<Type id="3"/>)", -1, "", {}},
      {R"(<Type id="3"/>)", 0, "%s %n", {"[AlarmID=3]PlayMode is modified to 0",
                                         "[AlarmID=3]CustomSoundPath is modified to %s %n"}},
      {R"(<Type id="3" play_mode="x"/>)", 0, "", {}},
  };
  for (const NamedSaver& saver : kSavers) {
    for (const auto& c : cases) {
      dir.Write(kFile,
                std::string("<MapFlashInfo/><AlarmTypeInfo>") + c.element + "</AlarmTypeInfo>");
      AlarmTypeTable alarmTypes;
      alarmTypes[3] = Setting(3, c.playMode, "", "", c.customSound);
      // One capture serves all the cases, so the messages of the case before have to go first.
      log.Clear();
      EXPECT_EQ(saver.save({}, alarmTypes, dir.File(kFile)), 1);
      EXPECT_EQ(log.Messages(), c.messages) << saver.function << " " << c.element;
      for (const PrintLog::Record& r : log.Records()) EXPECT_EQ(r.function, saver.function);
    }
  }
}

TEST_F(AlarmTypeFiles, ValuesSpelledOtherwiseAreRewrittenAndEqualOnesKept) {
  for (const NamedSaver& saver : kSavers) {
    dir.Write(kFile, R"(<MapFlashInfo>
<Category id="1" map_flash="01"/><Category id="2" map_flash="0"/><Category id="3" map_flash="1"/>
</MapFlashInfo><AlarmTypeInfo>
<Type id="3" name="n" file="f.wav" custom_sound="/a" custom_text_sound="t" map_flash="+1" play_mode="01"/>
<Type id="4" name="m" file="g.wav" custom_sound="" custom_text_sound="" map_flash="0" play_mode="2"/>
<Type id="5" name="k" file="h.wav" custom_sound="/b" custom_text_sound="" map_flash="1" play_mode="1"/>
</AlarmTypeInfo>)");
    // The table agrees with types 3 and 4 and differs from type 5. For type 3, play_mode "01" and
    // map_flash "+1" both read as 1: the text is rewritten as "1", but nothing is logged because
    // the value is the same. Type 5 changes its play mode, sound and map flash, and the last of
    // these is not logged.
    AlarmTypeTable alarmTypes;
    alarmTypes[3] = Setting(3, 1, "n", "f.wav", "/a", "t", true);
    alarmTypes[4] = Setting(4, 2, "m", "g.wav", "", "", false);
    alarmTypes[5] = Setting(5, 2, "k", "h.wav", "/c", "", false);
    log.Clear();
    ASSERT_EQ(saver.save({{1, true}, {2, false}, {3, false}}, alarmTypes, dir.File(kFile)), 1);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"[AlarmID=5]PlayMode is modified to 2",
                                                        "[AlarmID=5]CustomSoundPath is modified to /c"}))
        << saver.function;
    const pugi::xml_document saved = Saved();
    EXPECT_EQ(Children(saved.child("MapFlashInfo")),
              "Category: id=1 map_flash=1\nCategory: id=2 map_flash=0\nCategory: id=3 map_flash=0\n")
        << saver.function;
    EXPECT_EQ(Children(saved.child("AlarmTypeInfo")),
              "Type: id=3 name=n file=f.wav custom_sound=/a custom_text_sound=t map_flash=1 play_mode=1\n"
              "Type: id=4 name=m file=g.wav custom_sound= custom_text_sound= map_flash=0 play_mode=2\n"
              "Type: id=5 name=k file=h.wav custom_sound=/c custom_text_sound= map_flash=0 play_mode=2\n")
        << saver.function;
  }
}

// --- The full save ------------------------------------------------------------

TEST_F(AlarmTypeFiles, FullSaveUpdatesFoundElementsAndAppendsMissingOnes) {
  // Category 1 is updated, 8 is appended, and 2, which the table does not mention, keeps its
  // value.
  const MapFlashTable mapFlash{{1, false}, {8, true}};
  AlarmTypeTable alarmTypes;
  alarmTypes[3] = Setting(3, 2, "Renamed", "new.wav", "/c.wav", "ct", true);
  // These three entries are not in the file and cover the rule for appending: one is left out only
  // if it is optional and its play mode is 0. So 99 is left out, 100 is appended for its play mode
  // 2, and 101 is appended because it is not optional, despite play mode 0.
  alarmTypes[99] = Setting(99, 0, "Optional", "o.wav");
  alarmTypes[100] = Setting(100, 2, "Played", "p.wav", "/p", "pt", true);
  alarmTypes[101] = Setting(101, 0, "Required", "r.wav", "", "", false, false);
  EXPECT_EQ(AlarmTypeFileSave::SaveAll(mapFlash, alarmTypes, dir.File(kFile)), 1);

  const pugi::xml_document doc = Saved();
  EXPECT_EQ(Attributes(doc.child("MapFlashInfo")), "note=kept");
  EXPECT_EQ(Children(doc.child("MapFlashInfo")),
            "Category: id=1 map_flash=0 label=fire\n"
            "Category: id=2 map_flash=0\n"
            "Category: map_flash=1\n"
            "Category: id=8 map_flash=1\n");
  EXPECT_EQ(Attributes(doc.child("AlarmTypeInfo")), "version=7");
  EXPECT_EQ(Children(doc.child("AlarmTypeInfo")),
            "Type: id=3 name=Renamed file=new.wav custom_sound=/c.wav custom_text_sound=ct "
            "map_flash=1 play_mode=2 extra=x\n"
            "Type: id=5 name=Tamper file=tamper.wav custom_sound=/s/t.wav custom_text_sound=t "
            "map_flash=1 play_mode=0\n"
            "Type: name=NoId play_mode=3\n"
            "Note: \n"
            "Type: id=100 name=Played file=p.wav custom_sound=/p custom_text_sound=pt "
            "map_flash=1 play_mode=2\n"
            "Type: id=101 name=Required file=r.wav custom_sound= custom_text_sound= "
            "map_flash=0 play_mode=0\n");
  // Only the updated type 3 is logged; the appended entries 100 and 101 give no message. Type 3 is
  // visited twice by the full save, yet each change is reported once.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "[AlarmID=3]PlayMode is modified to 2",
                                "[AlarmID=3]CustomSoundPath is modified to /c.wav"}));
  for (const PrintLog::Record& r : log.Records()) EXPECT_EQ(r.function, kSaveAll);

  // What was written reads back into the same tables.
  MapFlashTable mapBack;
  AlarmTypeTable typesBack;
  ASSERT_TRUE(AlarmTypeFile::Parse(doc, mapBack, typesBack));
  // The Category without an id is still in the file but does not reach the table, so three
  // categories come back.
  EXPECT_EQ(mapBack, (MapFlashTable{{1, false}, {2, false}, {8, true}}));
  EXPECT_EQ(typesBack.at(100).custom_text_sound, "pt");
  EXPECT_EQ(typesBack.count(99), 0u);
}

TEST_F(AlarmTypeFiles, FullSaveFindsTheFirstChildOfAnyNameAndReadsAMissingIdAsZero) {
  dir.Write(kFile, R"(<AlarmTypeInfo>
  <Alias id="5" note="a"/>
  <Type id="5" play_mode="1"/>
  <Type name="NoId" play_mode="3"/>
  <Type id="abc" name="NotANumber"/>
</AlarmTypeInfo>
<MapFlashInfo>
  <Other id="8" map_flash="0"/>
  <Category id="8" map_flash="0"/>
  <Category map_flash="0"/>
</MapFlashInfo>)");
  // An entry with key 0 meets the children whose id reads as 0. For category 0 that is the
  // Category without an id, which gets the new value but no id attribute. For category 8 it is the
  // element called Other, since the search takes the first child with the id, and the real
  // Category 8 after it stays at 0.
  const MapFlashTable mapFlash{{0, true}, {8, true}};
  AlarmTypeTable alarmTypes;
  alarmTypes[0] = Setting(0, 6, "Zero", "z.wav");
  alarmTypes[5] = Setting(5, 2, "Five", "5.wav");
  EXPECT_EQ(AlarmTypeFileSave::SaveAll(mapFlash, alarmTypes, dir.File(kFile)), 1);
  // The two steps read a missing id differently. The update by name reads it as -1, so the Type
  // "NoId" is passed over there, while "abc" reads as 0 and takes the values of entry 0 except the
  // name. The search then reads the missing id as 0 and stops at "NoId", which comes first, so
  // that element gets the id and the name "Zero".
  const pugi::xml_document doc = Saved();
  EXPECT_EQ(Children(doc.child("MapFlashInfo")),
            "Other: id=8 map_flash=1\n"
            "Category: id=8 map_flash=0\n"
            "Category: map_flash=1\n");
  // Type 5 takes the update by name; the search of the full save lands on the
  // first child of id 5, which is not a Type.
  EXPECT_EQ(Children(doc.child("AlarmTypeInfo")),
            "Alias: id=5 note=a name=Five file=5.wav custom_sound= custom_text_sound= "
            "map_flash=0 play_mode=2\n"
            "Type: id=5 play_mode=2 file=5.wav custom_sound= custom_text_sound= map_flash=0\n"
            "Type: name=Zero play_mode=6 id=0 file=z.wav custom_sound= custom_text_sound= "
            "map_flash=0\n"
            "Type: id=abc name=NotANumber play_mode=6 file=z.wav custom_sound= "
            "custom_text_sound= map_flash=0\n");
  // A present id that is no number reads as 0 in the update by name too.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"[AlarmID=5]PlayMode is modified to 2",
                                                      "[AlarmID=0]PlayMode is modified to 6"}));
}

TEST_F(AlarmTypeFiles, FileWithoutARequiredElementIsLeftByteForByte) {
  // The contents carry line breaks and trailing blanks that a save by the library would lay out
  // anew, so even a rewrite without any change of data would be noticed.
  const struct {
    const char* what;
    const char* content;
  } files[] = {
      {"no MapFlashInfo", "<AlarmTypeInfo>\n<Type id=\"3\" play_mode=\"1\"/></AlarmTypeInfo>\n"},
      {"no AlarmTypeInfo", "<MapFlashInfo><Category id=\"1\" map_flash=\"0\"/></MapFlashInfo>  \n"},
      {"not well-formed", "<MapFlashInfo><Category id=\"1\"></MapFlashInfo><AlarmTypeInfo>"},
      {"empty", ""},
  };
  const MapFlashTable mapFlash{{1, true}, {2, true}};
  // The entry is not optional and has a play mode other than 0, so a saver that went on without
  // the required elements would have something to append.
  AlarmTypeTable alarmTypes;
  alarmTypes[3] = Setting(3, 2, "x", "x.wav", "", "", false, false);
  for (const NamedSaver& saver : kSavers) {
    for (const auto& f : files) {
      dir.Write(kFile, f.content);
      EXPECT_EQ(saver.save(mapFlash, alarmTypes, dir.File(kFile)), -1) << saver.function << f.what;
      EXPECT_EQ(dir.Read(kFile), f.content) << saver.function << " " << f.what;
      // The listing has to hold the one file alone, which also rules out a temporary file left
      // next to it.
      EXPECT_EQ(dir.Names(), std::set<std::string>{kFile}) << saver.function << " " << f.what;
    }
    EXPECT_EQ(saver.save(mapFlash, alarmTypes, dir.File("Missing.xml")), -1);
    EXPECT_FALSE(dir.Exists("Missing.xml")) << "no file is ever created";
  }
  // The answer -1 comes without a log record, unlike a failed write, which is logged as an error.
  EXPECT_TRUE(log.Records().empty());
}

TEST_F(AlarmTypeFiles, SavedBytesAreThoseOfTheXmlLibrarysOwnSave) {
  // With nothing to change, both savers write the loaded document as it
  // stands; compared with the library's save of the same document.
  const std::string reordered = R"(<AlarmTypeInfo a="1"><!-- dropped by the load -->
<Type id="3" b="2" name="x"/></AlarmTypeInfo>
<MapFlashInfo><Category c="3" id="1"/></MapFlashInfo>
)";
  for (const NamedSaver& saver : kSavers) {
    for (const std::string& content : {std::string(kSample), reordered}) {
      dir.Write(kFile, content);
      pugi::xml_document reference;
      // Loading with the default options drops comments and the XML declaration, and saving writes
      // a declaration of its own. A save with empty tables can thus still change the bytes, so the
      // expected result is the library's output and not the original content.
      ASSERT_TRUE(reference.load_file(dir.File(kFile).c_str()));
      ASSERT_TRUE(reference.save_file(dir.File("reference.out").c_str(), "\t", pugi::format_indent,
                                      pugi::encoding_auto));
      EXPECT_EQ(saver.save({}, {}, dir.File(kFile)), 1) << saver.function;
      EXPECT_EQ(dir.Read(kFile), dir.Read("reference.out")) << saver.function;
      EXPECT_EQ(dir.Names(), (std::set<std::string>{kFile, "reference.out"}));
    }
  }
}

TEST_F(AlarmTypeFiles, FailedSaveKeepsTheOldFileAndLeavesNoStrayFile) {
  // A file size limit makes every write beyond a few bytes fail, even for a
  // privileged user, after the file was loaded.
  AlarmTypeTable alarmTypes;
  alarmTypes[3] = Setting(3, 2, "x", "x.wav", "", "", false, false);
  // By default SIGXFSZ ends the process when a write passes the size limit. With the signal
  // ignored the write fails with EFBIG instead, which is the error text expected in the log.
  signal(SIGXFSZ, SIG_IGN);
  for (const NamedSaver& saver : kSavers) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::int32_t result = saver.save({{1, false}}, alarmTypes, dir.File(kFile));
    // The limit holds for the whole process, so it is lifted before the checks: they may print
    // failures to a file, and the next round writes through the same process.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(result, 0) << saver.function;
    EXPECT_EQ(dir.Read(kFile), kSample) << saver.function;
    EXPECT_EQ(dir.Names(), std::set<std::string>{kFile}) << saver.function;
  }
  signal(SIGXFSZ, SIG_DFL);
  // The callers drop the answer: the log says which file and why.
  std::vector<PrintLog::Record> records = log.Records();
  // Only level 2, the errors, is kept. The messages about modified values have level 4 and are not
  // what this check is about.
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const PrintLog::Record& r) { return r.level != 2; }),
                records.end());
  ASSERT_EQ(records.size(), std::size(kSavers));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].function, kSavers[i].function);
    EXPECT_EQ(records[i].message, "Alarm type file " + dir.File(kFile) +
                                      " not saved: the replacement could not be written: " +
                                      std::strerror(EFBIG));
  }
}

TEST_F(AlarmTypeFiles, ReplacementKeepsPermissionsAndFollowsALink) {
  // 0640 differs from the 0600 that mkstemp gives and from the 0644 of a new file under the common
  // umask 022, so the mode only matches if it was carried over from the old file.
  ASSERT_EQ(chmod(dir.File(kFile).c_str(), 0640), 0);
  EXPECT_EQ(AlarmTypeFileSave::SaveAll({{1, false}}, {}, dir.File(kFile)), 1);
  struct stat st;
  ASSERT_EQ(stat(dir.File(kFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_STREQ(Saved().child("MapFlashInfo").child("Category").attribute("map_flash").value(), "0");

  std::filesystem::create_directory(dir.File("shipped"));
  dir.Write("shipped/real.xml", kSample);
  // Renaming a new file onto the link would turn the link into a regular file and leave its target
  // unchanged. The checks below want the opposite: the link is still a link and the target has the
  // new content.
  std::filesystem::create_symlink(dir.File("shipped/real.xml"), dir.File("link.xml"));
  EXPECT_EQ(AlarmTypeFileSave::UpdateExisting({{2, true}}, {}, dir.File("link.xml")), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.xml")));
  const pugi::xml_document real = Parse(dir.Read("shipped/real.xml"));
  const pugi::xml_node category = real.child("MapFlashInfo").find_child_by_attribute("id", "2");
  EXPECT_STREQ(category.attribute("map_flash").value(), "1");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{kFile, "shipped", "link.xml"}));
  // Names() shows the subdirectory as one entry only, so its content is counted here: real.xml and
  // no leftover beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("shipped")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(AtomicFileWriter, CreatesOrReplacesAndFailsCleanly) {
  TempDataDir dir;
  EXPECT_TRUE(AtomicFileWriter::Replace(dir.File("a.txt"), "first"));
  EXPECT_EQ(dir.Read("a.txt"), "first");
  // The length is given explicitly because the text has a zero byte in it; all 7 bytes have to
  // arrive, not just the 2 before it. The empty content after this must give an empty file and
  // count as success.
  EXPECT_TRUE(AtomicFileWriter::Replace(dir.File("a.txt"), std::string("se\0cond", 7)));
  EXPECT_EQ(dir.Read("a.txt"), std::string("se\0cond", 7));
  EXPECT_TRUE(AtomicFileWriter::Replace(dir.File("a.txt"), ""));
  EXPECT_EQ(dir.Read("a.txt"), "");
  EXPECT_FALSE(AtomicFileWriter::Replace(dir.File("no/such/dir/a.txt"), "x"));
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_FALSE(AtomicFileWriter::Replace(dir.File("sub"), "x")) << "a directory is not replaced";
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub")));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "sub"}));
  // 255 bytes is the longest file name that common Linux file systems accept. A temporary file
  // named after the target with something added would be too long, so this name works only if the
  // temporary name is formed in another way.
  const std::string longName(255, 'n');
  EXPECT_TRUE(AtomicFileWriter::Replace(dir.File(longName), "long"));
  EXPECT_EQ(dir.Read(longName), "long");
}

TEST(AtomicFileWriter, StreamsPiecesAndReplacesOnlyAtTheCommit) {
  TempDataDir dir;
  dir.Write("a.txt", "old");
  std::string expected;
  {
    AtomicFileWriter writer(dir.File("a.txt"));
    // Pieces below, at and past the writer's buffer, and an empty one.
    for (std::size_t size : {1u, 100u, 40000u, 0u, 7u, 32768u, 70000u, 3u}) {
      // The letter depends on the size, so 1 gives "b" and 100 gives "w", and a lost piece shows
      // in the comparison of the whole content. The pieces add up to 142879 bytes.
      const std::string piece(size, static_cast<char>('a' + size % 26));
      expected += piece;
      ASSERT_TRUE(writer.Write(piece.data(), piece.size()));
    }
    EXPECT_EQ(dir.Read("a.txt"), "old") << "nothing is replaced before the commit";
    EXPECT_TRUE(writer.Commit());
    EXPECT_FALSE(writer.Commit()) << "one replacement per writer";
    EXPECT_FALSE(writer.Write("x", 1));
  }
  EXPECT_EQ(dir.Read("a.txt"), expected);
  {
    // Goes out of scope without a commit, so its destructor has to remove whatever was written so
    // far; the listing below would show a leftover.
    AtomicFileWriter abandoned(dir.File("a.txt"));
    EXPECT_TRUE(abandoned.Write("new", 3));
  }
  EXPECT_EQ(dir.Read("a.txt"), expected) << "a writer dropped without a commit changes nothing";
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt"}));
  // A constructor has no result to return, so a target that cannot be created is reported by the
  // first Write and again by Commit.
  AtomicFileWriter nowhere(dir.File("no/such/dir/a.txt"));
  EXPECT_FALSE(nowhere.Write("x", 1));
  EXPECT_FALSE(nowhere.Commit());
}

// The replacement may start with a copy of part of another file: from the
// same file system, where the kernel copies, and from another one (the
// system's memory file system, when there is one), where the writer reads.
TEST(AtomicFileWriter, StartsWithAPrefixOfAnotherFile) {
  TempDataDir dir;
  std::string source(200000, 'x');
  // The pattern repeats every 23 bytes. As 23 shares no factor with a power of two, a block copied
  // from the wrong offset does not match: a shift of 65536 bytes, for example, is 9 places off in
  // the pattern.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 23);
  std::vector<std::string> sources{dir.File("source")};
  // A writable array, because mkstemp puts the real name in place of the X characters. The same
  // array is the path used below and removed at the end.
  char shm[] = "/dev/shm/lc-source-XXXXXX";
  const int shmFd = mkstemp(shm);
  // Where /dev/shm cannot be used mkstemp fails, and the test runs with the source on the
  // temporary directory's file system alone.
  if (shmFd >= 0) {
    close(shmFd);
    sources.push_back(shm);
  }
  for (const std::string& path : sources) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << source;
    }
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{65536},
                               std::size_t{70001}, source.size()}) {
      dir.Write("a.txt", "old");
      AtomicFileWriter writer(dir.File("a.txt"));
      // A byte before and a byte after the copy check the order: what was written earlier must
      // come out ahead of the copied part, and later writes must follow it.
      ASSERT_TRUE(writer.Write("<", 1));
      ASSERT_TRUE(writer.CopyFrom(fd, length)) << path << " " << length;
      ASSERT_TRUE(writer.Write(">", 1));
      ASSERT_TRUE(writer.Commit());
      // Compared inside EXPECT_TRUE, so a mismatch prints the path and length and not two strings
      // of up to 200002 bytes.
      EXPECT_TRUE(dir.Read("a.txt") == "<" + source.substr(0, length) + ">") << path << length;
    }
    // All the copies above went through this one descriptor and each had to start at the first
    // byte of the source. That works only as long as a copy neither uses nor moves the
    // descriptor's offset.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the source's offset stays";
    dir.Write("a.txt", "old");
    // Asks for 200001 bytes of a source that has 200000. The failed copy also makes the commit
    // fail, so a caller that overlooks the first answer still cannot replace the file with a
    // shortened one.
    AtomicFileWriter tooLong(dir.File("a.txt"));
    EXPECT_FALSE(tooLong.CopyFrom(fd, source.size() + 1)) << "the source ends before";
    EXPECT_FALSE(tooLong.Commit());
    EXPECT_EQ(dir.Read("a.txt"), "old");
    close(fd);
  }
  // This file lies outside the temporary directory, so it has to be removed here.
  if (shmFd >= 0) unlink(shm);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "source"}));
}

// A save whose output differs from the file writes it once: the replacement
// starts with the file's bytes up to the piece of output that differed. The
// result is the library's own save of the document, wherever the difference
// lies: at the start, far behind the first pieces of output, or only in
// where the file ends.
TEST(AlarmTypeFileSave, ReplacementIsTheLibrarysSaveWhereverTheFileDiffers) {
  TempDataDir dir;
  std::string text = "<MapFlashInfo/>\n<AlarmTypeInfo>\n";
  for (int i = 1; i <= 3000; ++i) {
    text += "<Type id=\"" + std::to_string(i) + "\" name=\"n" + std::to_string(i) +
            "\" file=\"f.wav\" custom_sound=\"\" custom_text_sound=\"\" map_flash=\"0\" "
            "play_mode=\"1\"/>\n";
  }
  text += "</AlarmTypeInfo>\n";
  dir.Write(kFile, text);
  // The bytes of the library's save, which every case must end with.
  pugi::xml_document reference;
  ASSERT_TRUE(reference.load_file(dir.File(kFile).c_str()));
  // Saved over the input on purpose: what is read next is the library's layout of the document,
  // the base from which each case departs.
  ASSERT_TRUE(reference.save_file(dir.File(kFile).c_str(), "\t", pugi::format_indent,
                                  pugi::encoding_auto));
  const std::string saved = dir.Read(kFile);
  ASSERT_GT(saved.size(), 200000u);
  // Searching from the end finds the name of the last row but one, so the difference lies far into
  // the file. The replacement has the same length, which leaves every other byte where it was.
  const std::size_t late = saved.rfind("n2999");
  ASSERT_NE(late, std::string::npos);
  std::string lateChange = saved;
  lateChange.replace(late, 5, "m2999");  // the name is written back as the table has it
  // The first case adds a line break that the load ignores. In the third only the last byte is
  // missing, so the output matches up to the end of the file and then goes on. In the fourth the
  // output matches too but stops before the file does, so comparing only the bytes of the output
  // would miss it.
  const struct {
    const char* what;
    std::string content;
  } files[] = {
      {"at the first byte", "\n" + saved},
      {"far behind the first pieces", lateChange},
      {"a file that ends early", saved.substr(0, saved.size() - 1)},
      {"a file that goes on", saved + "<!-- more -->\n"},
  };
  AlarmTypeTable alarmTypes;
  // The table repeats what the rows already hold, so the name changed in the second case is the
  // only value a save has to correct.
  for (int i = 1; i <= 3000; ++i) alarmTypes[i] = Setting(i, 1, "n" + std::to_string(i), "f.wav");
  struct stat before, after;
  for (const auto& f : files) {
    dir.Write(kFile, f.content);
    ASSERT_EQ(stat(dir.File(kFile).c_str(), &before), 0);
    EXPECT_EQ(AlarmTypeFileSave::SaveAll({}, alarmTypes, dir.File(kFile)), 1) << f.what;
    EXPECT_TRUE(dir.Read(kFile) == saved) << f.what << ": not the library's bytes";
    ASSERT_EQ(stat(dir.File(kFile).c_str(), &after), 0);
    // The old file still exists while its replacement is written, so the two cannot share an inode
    // number. A different number therefore proves that a new file took its place.
    EXPECT_NE(before.st_ino, after.st_ino) << f.what << ": replaced by a new file";
    EXPECT_EQ(dir.Names(), std::set<std::string>{kFile}) << f.what;
  }
  // The file as the save leaves it holds the bytes: the next save keeps it.
  EXPECT_EQ(AlarmTypeFileSave::SaveAll({}, alarmTypes, dir.File(kFile)), 1);
  // `before` is read after this last save and `after` still holds the state from the end of the
  // loop, so equal inode numbers mean that a save with nothing to change did not replace the file.
  ASSERT_EQ(stat(dir.File(kFile).c_str(), &before), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// --- The full save on a large file ------------------------------------------

pugi::xml_node LiteralFirstById(pugi::xml_node group, std::int32_t id) {
  for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && child.attribute("id").as_int(0) == id) return child;
  }
  return pugi::xml_node();
}

// Returns the attribute for writing and appends it at the end if it is missing. An existing one
// keeps its place, so the order of the calls decides the order of new attributes only.
pugi::xml_attribute Attr(pugi::xml_node element, const char* name) {
  pugi::xml_attribute a = element.attribute(name);
  return a ? a : element.append_attribute(name);
}

// The full save, step by step with a plain search of the children per entry;
// `messages` receives the log messages it should give.
void LiteralFullSave(const MapFlashTable& mapFlash, const AlarmTypeTable& alarmTypes,
                     const std::string& in, const std::string& out,
                     std::vector<std::string>& messages) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(in.c_str()));
  pugi::xml_node categories = doc.child("MapFlashInfo");
  for (const auto& entry : mapFlash) {
    pugi::xml_node element = LiteralFirstById(categories, entry.first);
    if (!element) {
      element = categories.append_child("Category");
      element.append_attribute("id").set_value(entry.first);
      // Added empty and filled in below, which gives new and found elements the same last step and
      // puts map_flash after id.
      element.append_attribute("map_flash");
    }
    Attr(element, "map_flash").set_value(entry.second ? 1 : 0);
  }
  pugi::xml_node types = doc.child("AlarmTypeInfo");
  // First step, by element name and in document order. The default of -1 means that a Type without
  // an id matches only a table entry with the key -1. The lookup goes by the table's key here,
  // while the second step searches for the entry's own id; the two differ when an entry sits under
  // another key.
  for (pugi::xml_node element : types.children("Type")) {
    const std::int32_t id = element.attribute("id").as_int(-1);
    const auto found = alarmTypes.find(id);
    if (found == alarmTypes.end()) continue;
    const AlarmTypeSetting& e = found->second;
    const std::string prefix = "[AlarmID=" + std::to_string(id) + "]";
    // The messages come before the values are written, because afterwards the old and new values
    // would be equal. The missing attribute reads as -1 here, as UpdateLogsOnlyValuesThatChange
    // expects.
    if (element.attribute("play_mode").as_int(-1) != e.play_mode) {
      messages.push_back(prefix + "PlayMode is modified to " + std::to_string(e.play_mode));
    }
    if (e.custom_sound != element.attribute("custom_sound").as_string("")) {
      messages.push_back(prefix + "CustomSoundPath is modified to " + e.custom_sound);
    }
    Attr(element, "play_mode").set_value(e.play_mode);
    Attr(element, "file").set_value(e.file.c_str());
    Attr(element, "custom_sound").set_value(e.custom_sound.c_str());
    Attr(element, "custom_text_sound").set_value(e.custom_text_sound.c_str());
    Attr(element, "map_flash").set_value(e.map_flash ? 1 : 0);
  }
  // Second step, one search per table entry, without messages. It writes to whichever child comes
  // first with the id, even one that is not a Type, and this is the step that sets the name.
  for (const auto& entry : alarmTypes) {
    const AlarmTypeSetting& e = entry.second;
    pugi::xml_node element = LiteralFirstById(types, e.id);
    if (!element) {
      // An optional entry that plays nothing is not worth an element of its own, but if one exists
      // already it is updated all the same.
      if (e.optional_in_file && e.play_mode == 0) continue;
      element = types.append_child("Type");
    }
    Attr(element, "id").set_value(e.id);
    Attr(element, "name").set_value(e.name.c_str());
    Attr(element, "file").set_value(e.file.c_str());
    Attr(element, "custom_sound").set_value(e.custom_sound.c_str());
    Attr(element, "custom_text_sound").set_value(e.custom_text_sound.c_str());
    Attr(element, "map_flash").set_value(e.map_flash ? 1 : 0);
    Attr(element, "play_mode").set_value(e.play_mode);
  }
  ASSERT_TRUE(doc.save_file(out.c_str(), "\t", pugi::format_indent, pugi::encoding_auto));
}

// Saves `text` with both tables the plugin's way and the plain way; the
// files and the log messages must be the same.
void ExpectTheSameAsThePlainSearch(const std::string& text, const MapFlashTable& mapFlash,
                                   const AlarmTypeTable& alarmTypes, const std::string& what) {
  TempDataDir dir;
  // Created per call, so the messages compared at the end are those of this one save.
  LogCapture log;
  dir.Write("ours.xml", text);
  ASSERT_EQ(AlarmTypeFileSave::SaveAll(mapFlash, alarmTypes, dir.File("ours.xml")), 1) << what;
  dir.Write("literal.xml", text);
  std::vector<std::string> messages;
  LiteralFullSave(mapFlash, alarmTypes, dir.File("literal.xml"), dir.File("literal.out"),
                  messages);
  EXPECT_TRUE(dir.Read("ours.xml") == dir.Read("literal.out"))
      << what << ": the saved file differs from the plain search's result";
  EXPECT_EQ(log.Messages(), messages) << what;
}

// Large files, with an entry whose key is not its id and without: whether the
// table is as the parser makes it or not, the full save is the plain one.
TEST(AlarmTypeFullSave, LargeFileGivesTheSameOutputAsAPlainSearch) {
  const int kTypes = 50000;
  const int kCategories = 2000;
  std::string text = "<MapFlashInfo>\n";
  // Zone 402 is written before Category 402, and Zone 803 before Category 803, so a search that
  // looked only at Category elements would change the wrong child. The Category without an id is
  // what a search for 0 has to find.
  for (int i = 1; i <= kCategories; ++i) {
    if (i % 401 == 0) text += "<Zone id=\"" + std::to_string(i + 1) + "\"/>";
    if (i % 503 == 0) text += "<Category map_flash=\"1\"/>";
    text += "<Category id=\"" + std::to_string(i) + "\" map_flash=\"" + std::to_string(i % 2) +
            "\"/>\n";
  }
  text += "</MapFlashInfo>\n<AlarmTypeInfo>\n";
  // Mixes in the shapes that an index by id can get wrong: an Alias ahead of the Type with the
  // same id, a Type without an id, an id that is text, a duplicate ahead of the real row, a second
  // Type 17 far behind the first, and ids with leading zeros such as "001021", which reads as
  // 1021.
  for (int i = 1; i <= kTypes; ++i) {
    const std::string id = std::to_string(i);
    if (i % 997 == 0) text += "<Alias id=\"" + std::to_string(i + 1) + "\" name=\"alias\"/>";
    if (i % 1009 == 0) text += "<Type name=\"anonymous\" play_mode=\"1\"/>";
    if (i % 1013 == 0) text += "<Type id=\"x" + id + "\" name=\"text id\"/>";
    if (i % 1019 == 0) text += "<Type id=\"" + id + "\" name=\"duplicate\" play_mode=\"9\"/>";
    if (i == 30011) text += "<Type id=\"17\" name=\"late\" play_mode=\"4\"/>";
    const std::string written = i % 1021 == 0 ? "00" + id : id;
    text += "<Type id=\"" + written + "\" name=\"Type " + id + "\" file=\"t" + id +
            ".wav\" custom_sound=\"\" custom_text_sound=\"\" map_flash=\"0\" play_mode=\"" +
            std::to_string(i % 3) + "\"/>\n";
  }
  text += "</AlarmTypeInfo>\n";

  MapFlashTable mapFlash;
  // Runs past the last category in the file, so 2002 to 2037 have to be appended in steps of 7.
  // Ids 402 and 803 are set separately because they are no multiples of 7 and would not be
  // reached.
  for (int i = 0; i <= kCategories + 40; i += 7) mapFlash[i] = i % 3 == 0;
  mapFlash[402] = true;
  mapFlash[803] = false;
  mapFlash[-5] = true;
  AlarmTypeTable alarmTypes;
  auto add = [&](std::int32_t key, AlarmTypeSetting e) { alarmTypes[key] = e; };
  for (int i = 0; i <= kTypes; i += 397) {
    add(i, Setting(i, (i / 397) % 4, "N" + std::to_string(i), "f" + std::to_string(i), "/c",
                   "t", i % 2 == 0));
  }
  // Each of these meets one of the special rows: 17 the late repeat, 998 and 1995 an Alias, 1019
  // and 2038 a duplicate, 1021 and 2042 an id with leading zeros.
  for (int i : {17, 998, 1019, 1021, 1995, 2038, 2042}) add(i, Setting(i, 5, "special", "s.wav"));
  // The update by name reads a missing id as -1, so this entry changes and logs the anonymous
  // rows. The search reads the same rows as 0 and finds no child with id -1, so the entry is
  // appended too.
  add(-1, Setting(-1, 7, "minus one", "m.wav"));
  // Sixty ids behind the last one in the file. Those with play mode 0 that are optional are left
  // out, which is i divisible by 3 but not by 5: 16 entries, so 44 are appended.
  for (int i = 0; i < 60; ++i) {
    const int id = kTypes + 100 + i;
    add(id, Setting(id, i % 3, "New", "n.wav", "", "", true, i % 5 != 0));
  }
  add(70000, Setting(70000, 2, "first", "a.wav"));
  ExpectTheSameAsThePlainSearch(text, mapFlash, alarmTypes, "keys are ids");
  // Two entries for one absent id: the second finds what the first appended.
  add(70001, Setting(70000, 3, "second", "b.wav"));
  ExpectTheSameAsThePlainSearch(text, mapFlash, alarmTypes, "a key that is not its id");
}

// Small files of every shape the search must get right (ids out of order,
// repeated, missing, not numbers, children of other names), drawn from a
// fixed seed, each with a table as the parser makes it and with one whose
// keys are not all their entries' ids.
TEST(AlarmTypeFullSave, ShuffledSmallFilesGiveTheSameOutputAsAPlainSearch) {
  std::mt19937 random(20240611);
  // The sequence of mt19937 is fixed by the standard, and the plain remainder avoids the
  // distribution classes, whose results differ between libraries. n must not be 0.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    std::string text = "<MapFlashInfo/>\n<AlarmTypeInfo>\n";
    const int children = pick(12);
    for (int i = 0; i < children; ++i) {
      // Of ten shapes, 0 gives an Alias, 1 no id, 2 a text id, 3 an id with a zero in front and
      // the rest a plain id. Ids run from -1 to 6, so repeats are frequent. With shape 3 an id of
      // 4 becomes "04", which still reads as 4, while -1 becomes "0-1", which reads as 0.
      const int shape = pick(10);
      const std::string id = std::to_string(pick(8) - 1);
      const char* name = shape == 0 ? "Alias" : "Type";
      text += std::string("<") + name;
      if (shape == 1) {
        // no id
      } else if (shape == 2) {
        text += " id=\"x\"";
      } else if (shape == 3) {
        text += " id=\"0" + id + "\"";
      } else {
        text += " id=\"" + id + "\"";
      }
      if (pick(2)) text += " name=\"n" + id + "\"";
      if (pick(2)) text += " play_mode=\"" + std::to_string(pick(3)) + "\"";
      if (pick(2)) text += " custom_sound=\"" + std::string(pick(2) ? "/c" : "") + "\"";
      if (pick(2)) text += " file=\"f.wav\" map_flash=\"" + std::to_string(pick(2)) + "\"";
      text += "/>\n";
    }
    text += "</AlarmTypeInfo>\n";
    AlarmTypeTable alarmTypes;
    const int entries = pick(9);
    for (int i = 0; i < entries; ++i) {
      // Table ids run from -1 to 8, so 7 and 8 are never in the file and test the appending. An id
      // drawn twice overwrites the earlier entry, so the table can hold fewer entries than were
      // drawn.
      const int id = pick(10) - 1;
      alarmTypes[id] = Setting(id, pick(3), "e" + std::to_string(id), pick(2) ? "f.wav" : "g.wav",
                               pick(2) ? "/c" : "", "", pick(2) != 0, pick(3) != 0);
    }
    ExpectTheSameAsThePlainSearch(text, {}, alarmTypes, "round " + std::to_string(round));
    // Needed before the next step: with an empty table pick would compute a remainder by 0.
    if (alarmTypes.empty()) continue;
    // One entry moved under another key, the key of an entry or a new one.
    auto moved = std::next(alarmTypes.begin(), pick(static_cast<int>(alarmTypes.size())));
    // A copy and not a reference, because the entry is erased before its value is stored again.
    const AlarmTypeSetting e = moved->second;
    alarmTypes.erase(moved);
    alarmTypes[pick(10) - 1] = e;
    // A single entry that landed on its own id again gives the same table as before, and comparing
    // it a second time would show nothing new.
    if (alarmTypes.size() > 1 || alarmTypes.begin()->first != e.id) {
      ExpectTheSameAsThePlainSearch(text, {}, alarmTypes,
                                    "round " + std::to_string(round) + ", a key not its id");
    }
  }
}

}  // namespace
