/*
 * Tests the alarm-link section: its manager behind the facade, and the static functions that read
 * and write its records as JSON and XML. A Harness joins one manager to a facade and a recording
 * observer. A record enters through SetConfig, either applied at once or left pending until a
 * commit; the differences raise change kinds that wait until NotifyChanged sends them, and
 * Delivered then returns the received kinds and empties the list. Calls have to follow that order
 * for a kind to be seen. Fixture tests also work on three alarm type files in a temporary
 * directory, and comparing their text shows which of them a call has rewritten.
 */
#include "AlarmConfig.h"
#include "AlarmConfigManager.h"
#include "AlarmTypeFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/JsonText.h"
#include "support/LogCapture.h"
#include "support/SectionHarness.h"
#include "support/TempDataDir.h"

namespace {

using namespace LocalConfigLogical;
using Harness = SectionHarness<AlarmConfigManager, AlarmConfig, IAlarmConfigObserver>;
using Kinds = std::vector<std::int32_t>;

// The main file is rewritten when a record becomes current. The two language variants are updated
// only when the current record is packed as XML or JSON.
const char kMain[] = "AlarmTypeInfo.xml";
const char kZh[] = "AlarmTypeInfo_zh.xml";
const char kEn[] = "AlarmTypeInfo_en.xml";

// The starting text of all three files. It has categories 1 and 2 and type 3 but no category 8 or
// type 50, so the tests can tell an updated entry from an added one.
const char kTypeFile[] = R"(<?xml version="1.0"?>
<MapFlashInfo>
	<Category id="1" map_flash="0" />
	<Category id="2" map_flash="1" />
</MapFlashInfo>
<AlarmTypeInfo>
	<Type id="3" name="Motion" file="m.wav" custom_sound="" custom_text_sound="" map_flash="0" play_mode="1" />
</AlarmTypeInfo>
)";

// Walks the section's own key table, so a scalar added there is compared without a change here.
// The two tables in the record are not covered.
bool SameScalars(const AlarmLinkInfo& a, const AlarmLinkInfo& b) {
  for (const KeyField<AlarmLinkInfo>& row : AlarmConfigManager::Keys()) {
    if (row.Differs(a, b)) return false;
  }
  return true;
}

// Types are compared by id, name and play_mode only. Because the sizes are equal, finding each
// entry of a in b is enough to show that the ids are the same.
bool Same(const AlarmLinkInfo& a, const AlarmLinkInfo& b) {
  if (!SameScalars(a, b) || a.MapFlashInfo != b.MapFlashInfo) return false;
  if (a.AlarmTypeInfo.size() != b.AlarmTypeInfo.size()) return false;
  for (const auto& entry : a.AlarmTypeInfo) {
    const auto other = b.AlarmTypeInfo.find(entry.first);
    if (other == b.AlarmTypeInfo.end() || other->second.name != entry.second.name ||
        other->second.play_mode != entry.second.play_mode) {
      return false;
    }
  }
  return true;
}

AlarmTypeSetting Type(std::int32_t id, std::int32_t playMode, const std::string& name) {
  AlarmTypeSetting s;
  s.id = id;
  s.play_mode = playMode;
  s.name = name;
  return s;
}

Json::Value ParseJson(const std::string& text) { return ParseJsonText(text); }

// In pugixml a lookup that fails gives an empty node or attribute whose value is an empty text. A
// missing entry therefore fails the comparison and does not crash the test.
std::string Attribute(const pugi::xml_document& doc, const char* group, const char* id,
                      const char* name) {
  return doc.child(group).find_child_by_attribute("id", id).attribute(name).value();
}

// Starts each test with the same text in all three files. A test that applies a record first and
// wants to check the main file later has to write kTypeFile back in between, since applying
// rewrites it.
class AlarmSection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {kMain, kZh, kEn}) dir.Write(name, kTypeFile);
  }
  pugi::xml_document Load(const char* name) const {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(dir.Read(name).c_str())) << name;
    return doc;
  }
  // Compares the complete text, so even a rewrite that only changes the layout counts as touched.
  bool Untouched(const char* name) const { return dir.Read(name) == kTypeFile; }

  TempDataDir dir;
  LogCapture log;
};

TEST_F(AlarmSection, NewManagerHoldsTheBuiltInDefaults) {
  Harness h;
  AlarmLinkInfo current, defaults;
  // Both output records are dirtied first. GetConfig and GetDefaultConfig must overwrite them
  // completely, which includes emptying the map-flash table.
  current.MapFlashInfo[1] = true;
  defaults.LinkSoundType = 9;
  EXPECT_EQ(h.facade.GetConfig(current), 0);
  EXPECT_EQ(h.facade.GetDefaultConfig(defaults), 0);
  for (const AlarmLinkInfo* r : {&current, &defaults}) {
    EXPECT_TRUE(r->EnableAlarmSound);
    EXPECT_FALSE(r->EnableAlarmSoundLoop);
    EXPECT_TRUE(r->EnableMapFlash);
    EXPECT_TRUE(r->EnableLinkVideo);
    EXPECT_EQ(r->LinkSoundType, 0);
    EXPECT_EQ(r->VoicePromptMode, 0);
    EXPECT_EQ(r->PopUpDurationIndex, 0);
    EXPECT_EQ(r->PopUpDurationTime, 0);
    EXPECT_EQ(r->LiveViewDurationIndex, 0);
    EXPECT_EQ(r->LiveViewDurationTime, 0);
    EXPECT_FALSE(r->LinkVideoTopDisplay);
    EXPECT_TRUE(r->JumpToPreview);
    EXPECT_EQ(r->LinkVideoDisplayType, 0);
    EXPECT_TRUE(r->MapFlashInfo.empty());
    EXPECT_TRUE(r->AlarmTypeInfo.empty());
    EXPECT_EQ(r->MapFlashDurationIndex, 0);
    EXPECT_EQ(r->MapFlashDurationTime, 20);
    EXPECT_EQ(r->LinkContentType, 0);
  }
  EXPECT_EQ(h.facade.GetConfigType(), 4);
  EXPECT_FALSE(h.facade.NotifyChanged());
  EXPECT_TRUE(h.Delivered().empty());
}

// The expected kinds are listed twice because applying and committing do not raise the same ones:
// 17 and 18 come only from applying.
struct FieldChange {
  const char* field;
  std::function<void(AlarmLinkInfo&)> change;
  Kinds applied;    // announced after SetConfig(record, true)
  Kinds committed;  // announced after SetConfig(record, false) and CommitPendingConfig
};

// Each case changes one field of a default record and checks both ways of making it current.
TEST_F(AlarmSection, EachFieldRaisesItsOwnChangeKind) {
  // Kind 18 accompanies a change of EnableMapFlash, MapFlashDurationTime or the table when the
  // record is applied. Setting EnableMapFlash to false gives {3, 18} on applying and {3} on a
  // commit. A changed type entry raises nothing either way.
  const FieldChange cases[] = {
      {"EnableAlarmSound", [](AlarmLinkInfo& r) { r.EnableAlarmSound = false; }, {1}, {1}},
      {"EnableAlarmSoundLoop", [](AlarmLinkInfo& r) { r.EnableAlarmSoundLoop = true; }, {2}, {2}},
      {"EnableMapFlash", [](AlarmLinkInfo& r) { r.EnableMapFlash = false; }, {3, 18}, {3}},
      {"EnableLinkVideo", [](AlarmLinkInfo& r) { r.EnableLinkVideo = false; }, {4}, {4}},
      {"LinkVideoDisplayType", [](AlarmLinkInfo& r) { r.LinkVideoDisplayType = 2; }, {5}, {5}},
      {"LinkSoundType", [](AlarmLinkInfo& r) { r.LinkSoundType = 1; }, {6}, {6}},
      {"VoicePromptMode", [](AlarmLinkInfo& r) { r.VoicePromptMode = 3; }, {7}, {7}},
      {"PopUpDurationIndex", [](AlarmLinkInfo& r) { r.PopUpDurationIndex = 1; }, {8}, {8}},
      {"PopUpDurationTime", [](AlarmLinkInfo& r) { r.PopUpDurationTime = 30; }, {9}, {9}},
      {"LiveViewDurationIndex", [](AlarmLinkInfo& r) { r.LiveViewDurationIndex = 2; }, {10}, {10}},
      {"LiveViewDurationTime", [](AlarmLinkInfo& r) { r.LiveViewDurationTime = 60; }, {11}, {11}},
      {"MapFlashDurationIndex", [](AlarmLinkInfo& r) { r.MapFlashDurationIndex = 4; }, {12}, {12}},
      {"MapFlashDurationTime", [](AlarmLinkInfo& r) { r.MapFlashDurationTime = 5; }, {13, 18},
       {13}},
      {"LinkVideoTopDisplay", [](AlarmLinkInfo& r) { r.LinkVideoTopDisplay = true; }, {14}, {14}},
      {"JumpToPreview", [](AlarmLinkInfo& r) { r.JumpToPreview = false; }, {15}, {15}},
      {"LinkContentType", [](AlarmLinkInfo& r) { r.LinkContentType = -1; }, {16}, {16}},
      {"MapFlashInfo entry added", [](AlarmLinkInfo& r) { r.MapFlashInfo[1] = false; }, {17, 18},
       {}},
      {"AlarmTypeInfo entry", [](AlarmLinkInfo& r) { r.AlarmTypeInfo[3] = Type(3, 2, "M"); }, {},
       {}},
  };
  for (const FieldChange& c : cases) {
    {
      // Each half needs its own manager, or the second would start from the record the first made
      // current and find no difference.
      Harness h;
      AlarmLinkInfo record;
      c.change(record);
      EXPECT_EQ(h.facade.SetConfig(record, true), 0);
      EXPECT_EQ(h.facade.NotifyChanged(), !c.applied.empty()) << c.field;
      EXPECT_EQ(h.Delivered(), c.applied) << c.field;
      // Sending the kinds clears them, so a second call has nothing left to send.
      EXPECT_FALSE(h.facade.NotifyChanged()) << c.field;
    }
    {
      Harness h;
      AlarmLinkInfo record;
      c.change(record);
      h.facade.SetConfig(record, false);
      EXPECT_EQ(h.facade.CommitPendingConfig(), 0);
      AlarmLinkInfo current;
      h.facade.GetConfig(current);
      // The whole record becomes current even where the commit raises no kind, as for the two
      // tables.
      EXPECT_TRUE(Same(current, record)) << c.field;
      EXPECT_EQ(h.facade.NotifyChanged(), !c.committed.empty()) << c.field;
      EXPECT_EQ(h.Delivered(), c.committed) << c.field;
    }
  }
}

// Raised kinds add up until they are sent. Each case leaves its kinds unsent, and the loop below
// sends them once and compares the complete list.
TEST_F(AlarmSection, MapFlashKindsFollowTheTableAndStayUntilAnnounced) {
  const struct {
    const char* what;
    std::function<void(Harness&)> steps;
    Kinds kinds;
  } cases[] = {
      {"the same record applied twice keeps every raised kind",
       [](Harness& h) {
         AlarmLinkInfo a;
         a.EnableAlarmSound = false;
         a.MapFlashDurationTime = 30;
         h.facade.SetConfig(a, true);
         // The second call finds no difference. It must not withdraw the kinds 1, 13 and 18 raised
         // by the first.
         h.facade.SetConfig(a, true);
       },
       {1, 13, 18}},
      {"agreeing tables keep kind 17",
       [](Harness& h) {
         AlarmLinkInfo a;
         a.MapFlashInfo[4] = true;
         h.facade.SetConfig(a, true);
         h.facade.SetConfig(a, true);
       },
       {17, 18}},
      {"a change undone before the announcement is still announced",
       [](Harness& h) {
         AlarmLinkInfo a;
         a.MapFlashInfo[4] = true;
         a.LinkSoundType = 2;
         h.facade.SetConfig(a, true);
         // The record returns to the defaults, which changes LinkSoundType and the table a second
         // time. Each kind is still delivered once, and it is delivered although nothing differs
         // any more.
         h.facade.SetConfig(AlarmLinkInfo(), true);
       },
       {6, 17, 18}},
      {"the flash of one entry",
       [](Harness& h) {
         AlarmLinkInfo a;
         a.MapFlashInfo = {{1, true}, {2, false}};
         h.facade.SetConfig(a, true);
         // Sends and discards the kinds from the setup, so that only the change of entry 2 is
         // counted.
         h.facade.NotifyChanged();
         h.Delivered();
         a.MapFlashInfo[2] = true;
         h.facade.SetConfig(a, true);
       },
       {17, 18}},
      {"the same entry count with another id",
       [](Harness& h) {
         AlarmLinkInfo a;
         a.MapFlashInfo = {{1, true}};
         h.facade.SetConfig(a, true);
         h.facade.NotifyChanged();
         h.Delivered();
         // One entry before and one after: comparing only the sizes of the tables would miss this
         // change.
         a.MapFlashInfo = {{2, true}};
         h.facade.SetConfig(a, true);
       },
       {17, 18}},
      {"the commit leaves 17 and 18 alone",
       [](Harness& h) {
         AlarmLinkInfo a;
         a.EnableAlarmSoundLoop = true;
         a.EnableMapFlash = false;
         a.MapFlashInfo[9] = true;
         h.facade.SetConfig(a, false);
         h.facade.CommitPendingConfig();
       },
       {2, 3}},
      {"kind 18 follows what this call changes, not what an earlier commit raised",
       [](Harness& h) {
         AlarmLinkInfo a;
         a.EnableMapFlash = false;
         h.facade.SetConfig(a, false);
         h.facade.CommitPendingConfig();
         // The commit has already made EnableMapFlash false, so this call finds nothing to change
         // and does not add 18. The 3 still waiting comes from the commit.
         h.facade.SetConfig(a, true);
       },
       {3}},
      {"an equal record raises nothing",
       [](Harness& h) { h.facade.SetConfig(AlarmLinkInfo(), true); },
       {}},
  };
  for (const auto& c : cases) {
    Harness h;
    c.steps(h);
    EXPECT_EQ(h.facade.NotifyChanged(), !c.kinds.empty()) << c.what;
    EXPECT_EQ(h.Delivered(), c.kinds) << c.what;
  }
}

// Walks one section through pending, reset, cancel, commit and apply. The steps build on one
// another, so the order matters.
TEST_F(AlarmSection, PendingEditStates) {
  Harness h;
  AlarmLinkInfo applied;
  applied.LinkSoundType = 1;
  // Gives the current record a LinkSoundType that is not the default, so the later reset has
  // something to undo. Its kinds are then discarded and the file it rewrote is put back.
  h.facade.SetConfig(applied, true);
  h.facade.NotifyChanged();
  h.Delivered();
  dir.Write(kMain, kTypeFile);

  AlarmLinkInfo first, second, out;
  first.VoicePromptMode = 4;
  second.VoicePromptMode = 5;
  second.MapFlashInfo[2] = false;
  // settled -> pending -> pending: GetConfig gives the latest pending record.
  EXPECT_EQ(h.facade.SetConfig(first, false), 0);
  EXPECT_EQ(h.facade.SetConfig(second, false), 0);
  h.facade.GetConfig(out);
  EXPECT_TRUE(Same(out, second));
  EXPECT_FALSE(h.facade.NotifyChanged()) << "a pending record raises nothing";
  EXPECT_TRUE(Untouched(kMain)) << "nor does it write the alarm type file";

  // ResetConfig while pending: the current record goes back, the pending stays.
  EXPECT_EQ(h.facade.ResetConfig(), 0);
  h.facade.GetConfig(out);
  EXPECT_TRUE(Same(out, second));
  EXPECT_FALSE(h.facade.NotifyChanged());

  // Cancel: GetConfig gives the current record, now the built-in defaults.
  h.facade.CancelPendingConfig();
  h.facade.GetConfig(out);
  // LinkSoundType went from 1 to 0 through the reset above, which raised no kind and left the
  // alarm type file as it was.
  EXPECT_TRUE(Same(out, AlarmLinkInfo()));
  EXPECT_TRUE(Untouched(kMain));

  // A commit with nothing pending makes the dropped pending record (the
  // defaults) current again.
  h.facade.SetConfig(applied, true);
  h.facade.NotifyChanged();
  h.Delivered();
  h.facade.SetConfig(second, false);
  h.facade.CancelPendingConfig();
  // The cancel had set the pending record to the defaults and not to the current record. The
  // commit therefore takes LinkSoundType from 1 back to 0, which raises kind 6 alone.
  EXPECT_EQ(h.facade.CommitPendingConfig(), 0);
  h.facade.GetConfig(out);
  EXPECT_TRUE(Same(out, AlarmLinkInfo()));
  EXPECT_TRUE(h.facade.NotifyChanged());
  EXPECT_EQ(h.Delivered(), (Kinds{6}));

  // Applying settles the section: pending := current := the record.
  h.facade.SetConfig(first, false);
  // Applying second also drops the pending first. Otherwise the commit below would bring back
  // VoicePromptMode 4 in place of 5.
  h.facade.SetConfig(second, true);
  h.facade.GetConfig(out);
  EXPECT_TRUE(Same(out, second));
  h.facade.CommitPendingConfig();
  h.facade.GetConfig(out);
  EXPECT_TRUE(Same(out, second)) << "the applied record was also the pending one";

  // The default record is separate and changes nothing else.
  AlarmLinkInfo defaults;
  defaults.PopUpDurationTime = 12;
  // Discards what applying second raised, so that any kind seen later could only come from
  // SetDefaultConfig.
  h.facade.NotifyChanged();
  h.Delivered();
  dir.Write(kMain, kTypeFile);
  EXPECT_EQ(h.facade.SetDefaultConfig(defaults), 0);
  h.facade.GetDefaultConfig(out);
  EXPECT_EQ(out.PopUpDurationTime, 12);
  h.facade.GetConfig(out);
  EXPECT_EQ(out.PopUpDurationTime, 0);
  EXPECT_FALSE(h.facade.NotifyChanged());
  EXPECT_TRUE(Untouched(kMain));
}

// In the main file, existing entries are updated and unknown ones added: category 1 goes from 0 to
// 1 and type 3 to play mode 2, while category 8 and type 50 are new.
TEST_F(AlarmSection, RecordMadeCurrentIsWrittenIntoTheAlarmTypeFile) {
  Harness h;
  AlarmLinkInfo record;
  record.MapFlashInfo = {{1, true}, {8, true}};
  record.AlarmTypeInfo[3] = Type(3, 2, "Motion");
  record.AlarmTypeInfo[50] = Type(50, 1, "New");
  h.facade.SetConfig(record, true);
  pugi::xml_document doc = Load(kMain);
  EXPECT_EQ(Attribute(doc, "MapFlashInfo", "1", "map_flash"), "1");
  EXPECT_EQ(Attribute(doc, "MapFlashInfo", "8", "map_flash"), "1");
  EXPECT_EQ(Attribute(doc, "AlarmTypeInfo", "3", "play_mode"), "2");
  EXPECT_EQ(Attribute(doc, "AlarmTypeInfo", "50", "name"), "New");
  EXPECT_TRUE(Untouched(kZh) && Untouched(kEn)) << "only the main file follows a new record";

  // The commit writes as well; an equal record still writes the file.
  record.AlarmTypeInfo[3].play_mode = 4;
  // The changed record is only pending, so the file keeps play mode 2 until the commit writes 4.
  h.facade.SetConfig(record, false);
  EXPECT_EQ(Attribute(Load(kMain), "AlarmTypeInfo", "3", "play_mode"), "2");
  h.facade.CommitPendingConfig();
  EXPECT_EQ(Attribute(Load(kMain), "AlarmTypeInfo", "3", "play_mode"), "4");
  // The file is set back to play mode 1 while the record in memory keeps 4. Applying that equal
  // record raises no difference but must still bring the file into line.
  dir.Write(kMain, kTypeFile);
  h.facade.SetConfig(record, true);
  EXPECT_EQ(Attribute(Load(kMain), "AlarmTypeInfo", "3", "play_mode"), "4");

  // Without the file nothing is created and the record is applied all the same.
  std::filesystem::remove(dir.File(kMain));
  record.LinkContentType = 7;
  // The missing file does not change the answer: the call gives 0 and LinkContentType becomes 7.
  EXPECT_EQ(h.facade.SetConfig(record, true), 0);
  EXPECT_FALSE(dir.Exists(kMain));
  AlarmLinkInfo out;
  h.facade.GetConfig(out);
  EXPECT_EQ(out.LinkContentType, 7);
}

// Joins name and value of the child elements in document order, so a comparison also catches a
// changed order or a key written twice.
std::string KeyElements(pugi::xml_node group) {
  std::string text;
  for (pugi::xml_node key : group.children()) {
    text += std::string(key.name()) + "=" + key.text().get() + " ";
  }
  return text;
}

TEST_F(AlarmSection, XmlWriterAppendsTheKeysAndUpdatesTheLanguageVariants) {
  Harness h;
  AlarmLinkInfo record;
  record.EnableAlarmSound = false;
  record.LinkVideoDisplayType = 3;
  record.LinkSoundType = -2;
  record.MapFlashDurationTime = 45;
  record.MapFlashInfo = {{1, true}, {8, true}};
  record.AlarmTypeInfo[3] = Type(3, 2, "Renamed");
  record.AlarmTypeInfo[50] = Type(50, 1, "New");
  h.facade.SetConfig(record, true);
  // Applying the record has just rewritten the main file. Restoring it lets the last check prove
  // that the XML writer leaves this file alone.
  dir.Write(kMain, kTypeFile);
  std::filesystem::remove(dir.File(kEn));

  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  EXPECT_EQ(h.facade.PacketXmlDoc(root), 0);
  // The second call finds the existing AlarmLink element and appends to it without replacing its
  // keys, so the list is expected twice inside one element.
  EXPECT_EQ(h.facade.PacketXmlDoc(root), 0);
  const std::string keys =
      "EnableAlarmSound=0 EnableAlarmSoundLoop=0 EnableMapFlash=1 EnableLinkVideo=1 "
      "LinkVideoDisplayType=3 PopUpDurationIndex=0 PopUpDurationTime=0 "
      "LiveViewDurationIndex=0 LiveViewDurationTime=0 LinkSoundType=-2 VoicePromptMode=0 "
      "LinkVideoTopDisplay=0 JumpToPreview=1 LinkContentType=0 MapFlashDurationIndex=0 "
      "MapFlashDurationTime=45 ";
  EXPECT_EQ(KeyElements(root.child("AlarmLink")), keys + keys);
  EXPECT_FALSE(root.child("AlarmLink").next_sibling()) << "one AlarmLink element";

  // In a variant only existing entries follow the record: category 1 and the play mode of type 3
  // change, nothing is added, and the name is not overwritten, as it differs by language.
  const pugi::xml_document zh = Load(kZh);
  EXPECT_EQ(Attribute(zh, "MapFlashInfo", "1", "map_flash"), "1");
  EXPECT_FALSE(zh.child("MapFlashInfo").find_child_by_attribute("id", "8")) << "nothing added";
  EXPECT_EQ(Attribute(zh, "AlarmTypeInfo", "3", "play_mode"), "2");
  EXPECT_EQ(Attribute(zh, "AlarmTypeInfo", "3", "name"), "Motion") << "the name stays";
  EXPECT_FALSE(zh.child("AlarmTypeInfo").find_child_by_attribute("id", "50"));
  EXPECT_FALSE(dir.Exists(kEn)) << "a missing variant stays missing";
  EXPECT_TRUE(Untouched(kMain));
}

// Covers both forms of PacketJsonValue. The one with a given record only fills the document; the
// one without writes the current record and updates the variant files as well.
TEST_F(AlarmSection, JsonWriters) {
  Harness h;
  AlarmLinkInfo record;
  record.EnableAlarmSoundLoop = true;
  record.PopUpDurationTime = 15;
  record.MapFlashInfo = {{3, true}, {1, false}, {-4, true}};
  record.AlarmTypeInfo[3] = Type(3, 2, "Renamed");
  h.facade.SetConfig(record, true);
  dir.Write(kMain, kTypeFile);
  // Applying raised kinds that have not been sent. Keeping a copy lets the test show that packing
  // a given record neither sends nor adds any.
  const auto raised = h.manager->PendingKinds();

  // The given-record form touches no file and no state.
  AlarmLinkInfo other;
  other.MapFlashInfo = {{3, true}, {1, false}};
  other.AlarmTypeInfo[3] = Type(3, 7, "Other");
  Json::Value doc;
  // The document already holds a member in this group and another group. The writer has to add to
  // them and not start the document anew.
  doc["AlarmLink"]["Unrelated"] = "kept";
  doc["VersionInfo"]["DefaultVersion"] = 2;
  EXPECT_EQ(h.facade.PacketJsonValue(doc, other), 0);
  EXPECT_TRUE(Untouched(kMain) && Untouched(kZh) && Untouched(kEn));
  AlarmLinkInfo out;
  h.facade.GetConfig(out);
  EXPECT_TRUE(Same(out, record));
  EXPECT_EQ(h.manager->PendingKinds(), raised);

  const Json::Value& group = doc["AlarmLink"];
  EXPECT_EQ(group["Unrelated"], Json::Value("kept"));
  EXPECT_EQ(doc["VersionInfo"]["DefaultVersion"], Json::Value(2));
  EXPECT_EQ(group.size(), 18u) << "sixteen keys, MapFlashInfo and the unrelated member";
  EXPECT_EQ(group["EnableAlarmSound"], Json::Value(1));
  // Flags are written as the numbers 1 and 0, not as JSON booleans.
  EXPECT_TRUE(group["EnableAlarmSound"].isInt());
  EXPECT_EQ(group["EnableAlarmSoundLoop"], Json::Value(0));
  EXPECT_EQ(group["MapFlashDurationTime"], Json::Value(20));
  Json::Value expected(Json::arrayValue);
  for (const auto& pair : {std::make_pair("1", "0"), std::make_pair("3", "1")}) {
    Json::Value element(Json::objectValue);
    element["id"] = pair.first;
    element["flash"] = pair.second;
    expected.append(element);
  }
  EXPECT_EQ(group["MapFlashInfo"], expected);

  Json::Value empty;
  AlarmConfigManager::PacketJsonValue(empty, AlarmLinkInfo());
  // An empty table is left out instead of written as an empty array, which leaves the sixteen
  // scalar keys. The reader treats the two differently: a missing member has the table filled by
  // the callback.
  EXPECT_FALSE(empty["AlarmLink"].isMember("MapFlashInfo"));
  EXPECT_EQ(empty["AlarmLink"].size(), 16u);

  // The current-record form updates both variants first.
  Json::Value current;
  EXPECT_EQ(h.facade.PacketJsonValue(current), 0);
  EXPECT_EQ(current["AlarmLink"]["EnableAlarmSoundLoop"], Json::Value(1));
  EXPECT_EQ(current["AlarmLink"]["PopUpDurationTime"], Json::Value(15));
  // Ids are sorted as numbers before they become text, so -4 comes ahead of 1 and 3.
  EXPECT_EQ(current["AlarmLink"]["MapFlashInfo"][0]["id"], Json::Value("-4"));
  for (const char* variant : {kZh, kEn}) {
    EXPECT_EQ(Attribute(Load(variant), "AlarmTypeInfo", "3", "play_mode"), "2") << variant;
  }
  EXPECT_TRUE(Untouched(kMain));
}

TEST_F(AlarmSection, JsonReader) {
  int fills = 0;
  // Plays the caller's part of supplying the table from the alarm type file, and counts how often
  // it is asked. Parse adds to the table it is given, so entry 7 stays.
  const auto fill = [&](MapFlashTable& table) {
    ++fills;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(dir.File(kMain).c_str()));
    AlarmTypeTable scratch;
    AlarmTypeFile::Parse(doc, table, scratch);
  };
  const MapFlashTable fromFile{{1, false}, {2, true}};
  // Only a missing MapFlashInfo asks for the callback; null or a wrong type counts as present and
  // leaves the table alone. In an array, ids and flags may be numbers or text, member names must
  // match exactly, a missing member reads as 0, and a later duplicate wins, as with id 5.
  const struct {
    const char* json;
    int fills;
    MapFlashTable table;  // starting from {7: true}
  } cases[] = {
      {R"({})", 1, {{1, false}, {2, true}, {7, true}}},
      {R"({"MapFlashInfo": []})", 0, {{7, true}}},
      {R"({"MapFlashInfo": "1"})", 0, {{7, true}}},
      {R"({"MapFlashInfo": {"id": "5", "flash": "1"}})", 0, {{7, true}}},
      {R"({"MapFlashInfo": null})", 0, {{7, true}}},
      {R"({"MapFlashInfo": [{"id": 5, "flash": 1}, {"id": "5", "flash": "0"}]})", 0,
       {{5, false}, {7, true}}},
      {R"({"MapFlashInfo": [{"ids": "4", "id": "3", "i": "2", "flash": "1", "flashy": "0"},
           {"flash": "0", "idd": "8", "id": "9", "": "1"}]})",
       0, {{3, true}, {7, true}, {9, false}}},
      {R"({"MapFlashInfo": [3, "x", null, [1], {"id": "-2", "flash": "1"}, {"flash": 1},
           {"id": 9}, {"id": 8, "flash": true}, {"id": "7", "flash": "0"}]})",
       0, {{-2, true}, {0, true}, {7, false}, {8, true}, {9, false}}},
      // A null element is one without members: both read as 0. Elements
      // whose members cannot be read at all are passed over.
      {R"({"MapFlashInfo": [null]})", 0, {{0, false}, {7, true}}},
      {R"({"MapFlashInfo": [{"id": 0, "flash": 1}, null]})", 0, {{0, false}, {7, true}}},
      {R"({"MapFlashInfo": [null, {"id": "0", "flash": "1"}]})", 0, {{0, true}, {7, true}}},
      {R"({"MapFlashInfo": [{"id": 9, "flash": 1}, null, {"id": 3, "flash": 1}]})", 0,
       {{0, false}, {3, true}, {7, true}, {9, true}}},
      {R"({"MapFlashInfo": [3, "x", [1], 2.5, true, [null]]})", 0, {{7, true}}},
  };
  for (const auto& c : cases) {
    fills = 0;
    AlarmLinkInfo record;
    // The entry 7 shows that reading adds to the table: it stays unless the document names id 7
    // itself.
    record.MapFlashInfo[7] = true;
    AlarmConfigManager::ReadJsonGroup("AlarmLink", ParseJson(c.json), record, fill);
    EXPECT_EQ(fills, c.fills) << c.json;
    EXPECT_EQ(record.MapFlashInfo, c.table) << c.json;
    // A present group without the keys reads every scalar as 0.
    EXPECT_FALSE(record.EnableAlarmSound) << c.json;
    EXPECT_FALSE(record.JumpToPreview) << c.json;
    EXPECT_EQ(record.MapFlashDurationTime, 0) << c.json;
  }

  fills = 0;
  AlarmLinkInfo record;
  // The reader is handed foreign groups too and has to ignore them, even if they contain a key
  // with the name of one of its own.
  for (const char* group : {"VersionInfo", "BaseSettingInfo", "ShortcutKey", "TvWall"}) {
    AlarmConfigManager::ReadJsonGroup(group, ParseJson(R"({"EnableAlarmSound": 0})"), record, fill);
  }
  EXPECT_EQ(fills, 0) << "other groups are not this section's";
  EXPECT_TRUE(Same(record, AlarmLinkInfo()));

  // No callback is given, which works here because MapFlashInfo is present and the reader has no
  // need of it. The values test the conversion: 2 gives true, 1.5 is cut to 1, and an array or
  // object reads as 0.
  AlarmConfigManager::ReadJsonGroup(
      "AlarmLink",
      ParseJson(R"({"EnableAlarmSound": 2, "EnableMapFlash": "1", "LinkSoundType": -3,
                   "VoicePromptMode": 1.5, "PopUpDurationTime": [1], "MapFlashDurationTime": 99,
                   "JumpToPreview": true, "LinkContentType": {}, "MapFlashInfo": []})"),
      record, nullptr);
  EXPECT_TRUE(record.EnableAlarmSound);
  EXPECT_FALSE(record.EnableMapFlash) << "a text where a number is expected reads as absent";
  EXPECT_EQ(record.LinkSoundType, -3);
  EXPECT_EQ(record.VoicePromptMode, 1);
  EXPECT_EQ(record.PopUpDurationTime, 0);
  EXPECT_EQ(record.MapFlashDurationTime, 99);
  EXPECT_TRUE(record.JumpToPreview);
  EXPECT_EQ(record.LinkContentType, 0);
}

// Writes a record with many values away from the defaults and reads it back in both formats. Only
// the JSON form carries the map-flash table.
TEST_F(AlarmSection, WrittenRecordReadsBack) {
  AlarmLinkInfo record;
  record.EnableAlarmSound = false;
  record.EnableLinkVideo = false;
  record.LinkVideoTopDisplay = true;
  record.LinkSoundType = 2;
  record.VoicePromptMode = 1;
  record.PopUpDurationIndex = 3;
  record.PopUpDurationTime = 30;
  record.LiveViewDurationIndex = 4;
  record.LiveViewDurationTime = 40;
  record.LinkVideoDisplayType = 5;
  record.MapFlashDurationIndex = 6;
  record.MapFlashDurationTime = 60;
  record.LinkContentType = 7;
  // The ids cover a negative one, zero and the largest 32-bit value, since they travel as text and
  // must come back as the same numbers.
  record.MapFlashInfo = {{-1, true}, {0, false}, {3, true}, {2147483647, false}};
  Json::Value doc;
  AlarmConfigManager::PacketJsonValue(doc, record);
  // Going through the text, and not passing the value on directly, also tests that the document
  // survives printing and parsing.
  const Json::Value root = ParseJson(doc.toStyledString());
  AlarmLinkInfo back;
  bool filled = false;
  AlarmConfigManager::ReadJsonGroup("AlarmLink", JsonGroup(root, "AlarmLink"), back,
                                    [&](MapFlashTable&) { filled = true; });
  EXPECT_TRUE(SameScalars(back, record));
  EXPECT_EQ(back.MapFlashInfo, record.MapFlashInfo);
  EXPECT_FALSE(filled);

  // The legacy XML form of the same record.
  Harness h;
  h.facade.SetConfig(record, true);
  pugi::xml_document xml;
  pugi::xml_node parent = xml.append_child("Root");
  h.facade.PacketXmlDoc(parent);
  AlarmLinkInfo fromXml;
  // The XML reader takes one key at a time and reports whether it knows the name, so each element
  // that the writer made must be accepted.
  for (pugi::xml_node key : parent.child("AlarmLink").children()) {
    EXPECT_TRUE(AlarmConfigManager::ReadXmlKey(key.name(), key.text().get(), fromXml))
        << key.name();
  }
  EXPECT_TRUE(SameScalars(fromXml, record));
  EXPECT_TRUE(fromXml.MapFlashInfo.empty()) << "the XML form fills no table";
}

// The return value tells whether the name belongs to a scalar key, not whether the text was a good
// number: "abc" is accepted and stored as 0, and " 12x" gives 12. For a flag, any nonzero number
// such as -7 is true.
TEST(AlarmSectionXml, ReaderKnowsTheScalarKeysByName) {
  AlarmLinkInfo record;
  EXPECT_TRUE(AlarmConfigManager::ReadXmlKey("EnableAlarmSound", "0", record));
  EXPECT_FALSE(record.EnableAlarmSound);
  EXPECT_TRUE(AlarmConfigManager::ReadXmlKey("EnableAlarmSoundLoop", "-7", record));
  EXPECT_TRUE(record.EnableAlarmSoundLoop);
  EXPECT_TRUE(AlarmConfigManager::ReadXmlKey("MapFlashDurationTime", "abc", record));
  EXPECT_EQ(record.MapFlashDurationTime, 0);
  EXPECT_TRUE(AlarmConfigManager::ReadXmlKey("LinkContentType", " 12x", record));
  EXPECT_EQ(record.LinkContentType, 12);
  EXPECT_FALSE(AlarmConfigManager::ReadXmlKey("MapFlashInfo", "1", record));
  EXPECT_FALSE(AlarmConfigManager::ReadXmlKey("AlarmTypeInfo", "1", record));
  // Names are compared with their case. The refused calls must also leave the record alone, so
  // EnableAlarmSound is still false afterwards.
  EXPECT_FALSE(AlarmConfigManager::ReadXmlKey("enablealarmsound", "1", record));
  EXPECT_FALSE(record.EnableAlarmSound);
  EXPECT_EQ(AlarmConfigManager::Keys().count, 16u);
}

// A facade without a manager still knows its type, 4. Its other calls answer -1 or false and must
// not change what the caller passed in: the JSON value stays null and LinkSoundType stays 5.
TEST(AlarmSectionFacade, WithoutManager) {
  AlarmConfig facade(nullptr);
  AlarmLinkInfo record;
  record.LinkSoundType = 5;
  pugi::xml_node node;
  Json::Value doc;
  RecordingObserver<IAlarmConfigObserver> observer;
  EXPECT_EQ(facade.GetConfigType(), 4);
  EXPECT_EQ(facade.PacketXmlDoc(node), -1);
  EXPECT_EQ(facade.ResetConfig(), -1);
  EXPECT_EQ(facade.SetConfig(record, true), -1);
  EXPECT_EQ(facade.SetConfig(record, false), -1);
  EXPECT_EQ(facade.SetDefaultConfig(record), -1);
  EXPECT_EQ(facade.GetConfig(record), -1);
  EXPECT_EQ(facade.GetDefaultConfig(record), -1);
  // This call returns nothing, so the test can only show that it comes back without a manager.
  facade.CancelPendingConfig();
  EXPECT_EQ(facade.CommitPendingConfig(), -1);
  EXPECT_EQ(facade.PacketJsonValue(doc), -1);
  EXPECT_EQ(facade.PacketJsonValue(doc, record), -1);
  EXPECT_TRUE(doc.isNull());
  EXPECT_EQ(record.LinkSoundType, 5);
  EXPECT_FALSE(facade.NotifyChanged());
  EXPECT_FALSE(facade.RegisterObserver(&observer));
  EXPECT_FALSE(facade.UnregisterObserver(&observer));
}

}  // namespace
