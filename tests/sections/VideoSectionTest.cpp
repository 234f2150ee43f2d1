/*
 * Checks a section whose forty fields are spread over four document groups and do not all travel
 * the same way through JSON and XML. Each row of Fields() gives a field's group, change kind,
 * built-in value and Travel mark, and the loops derive what they expect from that row. Autoplay,
 * the two overlay switches and DisplayRecordType follow rules the table cannot fully express and
 * have tests of their own. A new field needs a row, new totals in the JSON writer test and a place
 * in the expected XML text. The order is announcing, writing, reading and finally both round
 * trips.
 */
#include "VideoConfig.h"
#include "VideoConfigManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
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
using Harness = SectionHarness<VideoConfigManager, VideoConfig, IVideoConfigObserver>;
using Kinds = std::vector<std::int32_t>;
using R = VideoConfigInfo;

// Tells the tests which documents carry a field. The marks are compared for equality and not
// combined, so a field has exactly one. A field with kInEnableIvs is neither written to XML nor
// read from it, and one with kXmlWriteOnly still travels both ways in JSON.
enum Travel : unsigned {
  kBoth = 0,
  kInEnableIvs = 1,   // JSON only, inside RealMonitorInfo's EnableIvs
  kXmlWriteOnly = 2,  // written to XML, not read back from it
};

// One field of the record as the stored documents know it.
struct Field {
  const char* name;  // also its document key
  // Decides whether the XML reader test doubles the value to get a true that is not 1.
  bool isBool;
  std::function<int(const R&)> get;
  std::function<void(R&, int)> set;
  // The value of a default-constructed record, and so also what a field shows when a document does
  // not carry it.
  int builtIn;
  // The number delivered to observers when this field changes, different for each row.
  int kind;
  // The top-level JSON member that holds the key. Fields marked kInEnableIvs sit one level deeper,
  // in the EnableIvs object of that group.
  const char* group;
  unsigned travel;
};

// Builds one row from a member name, so that the key text, the type test and the accessors cannot
// drift apart. The cast follows the member's type, so a bool member turns a non-zero int into true
// and gives it back as 1.
#define VIDEO_FIELD(name, builtIn, kind, group, travel)                                    \
  Field {                                                                                   \
    #name, std::is_same<decltype(R::name), bool>::value,                                    \
        [](const R& r) { return static_cast<int>(r.name); },                                \
        [](R& r, int v) { r.name = static_cast<decltype(R::name)>(v); }, builtIn, kind,     \
        group, travel                                                                       \
  }

const char* const kBase = "BaseSettingInfo";
const char* const kMonitor = "RealMonitorInfo";
const char* const kPicture = "PicAccessInfo";
const char* const kPlayback = "PlayBackInfo";

// In the order of the record.
const std::vector<Field>& Fields() {
  // Kinds do not follow the row order: VideoScaleType has 6 but stands after IconSizeSmall with
  // 21, and 31 is not in use. The XML writer has an order of its own too, spelled out in
  // XmlWriterOrderAndReuseOfGroups.
  static const std::vector<Field> fields = {
      VIDEO_FIELD(ConnectType, 1, 0, kBase, kBoth),
      VIDEO_FIELD(MultiCast, 0, 1, kMonitor, kBoth),
      VIDEO_FIELD(StreamType, 1, 2, kBase, kBoth),
      VIDEO_FIELD(AutoAdapt, 1, 3, kBase, kBoth),
      VIDEO_FIELD(StreamMode, 0, 4, kMonitor, kBoth),
      VIDEO_FIELD(PlayMode, 3, 5, kMonitor, kBoth),
      VIDEO_FIELD(VideoCutiontime, 1500, 7, kMonitor, kBoth),
      VIDEO_FIELD(DblkChage2MainStream, 1, 8, kMonitor, kBoth),
      VIDEO_FIELD(DblkChage2MainStreamEffect, 1, 9, kMonitor, kBoth),
      VIDEO_FIELD(PreviewWndSplitNum, 4, 10, kMonitor, kBoth),
      VIDEO_FIELD(StreamTypeByWndSplit, 9, 11, kMonitor, kBoth),
      VIDEO_FIELD(StreamTypeByWndSplitEffect, 1, 12, kMonitor, kBoth),
      VIDEO_FIELD(InstantTime, 30, 13, kMonitor, kBoth),
      VIDEO_FIELD(InstantTimeCustomize, 0, 14, kMonitor, kBoth),
      VIDEO_FIELD(InstantTimeUnit, 2, 15, kMonitor, kBoth),
      VIDEO_FIELD(SilentClosemMode, 1, 16, kMonitor, kBoth),
      VIDEO_FIELD(SilentCloseVideo, 0, 17, kMonitor, kBoth),
      VIDEO_FIELD(DecodeMode, 0, 19, kMonitor, kBoth),
      VIDEO_FIELD(CpuThreshold, 30, 20, kMonitor, kBoth),
      VIDEO_FIELD(IconSizeSmall, 0, 21, kMonitor, kBoth),
      VIDEO_FIELD(VideoScaleType, 1, 6, kMonitor, kBoth),
      VIDEO_FIELD(StartupPreviewType, 0, 23, kBase, kBoth),
      VIDEO_FIELD(ContinueNum, 2, 24, kPicture, kBoth),
      VIDEO_FIELD(TimeSpan, 2, 25, kPicture, kBoth),
      VIDEO_FIELD(InstantPlayback, 0, 26, kBase, kBoth),
      VIDEO_FIELD(PlaybackTime, 15, 27, kBase, kBoth),
      VIDEO_FIELD(PlaybackPreView, 0, 28, kPlayback, kBoth),
      VIDEO_FIELD(LargePicAdjustment, 0, 29, kPlayback, kBoth),
      VIDEO_FIELD(PlaybackWndSplitNum, 9, 30, kPlayback, kBoth),
      VIDEO_FIELD(PlayBackDevRecordStreamType, 0, 32, kPlayback, kBoth),
      VIDEO_FIELD(PlayBackPlayPriority, 0, 33, kPlayback, kBoth),
      VIDEO_FIELD(DisplayRecordType, 0, 18, kMonitor, kBoth),
      VIDEO_FIELD(VisualTrackMode, 0, 22, kMonitor, kBoth),
      VIDEO_FIELD(PlayBackRelayTolerance, 2, 34, kPlayback, kBoth),
      VIDEO_FIELD(AlOverlay, 1, 35, kMonitor, kInEnableIvs),
      VIDEO_FIELD(ImageOverlay, 1, 36, kMonitor, kInEnableIvs),
      VIDEO_FIELD(SyncPlaybackSpeedLimit, 1, 37, kPlayback, kXmlWriteOnly),
      VIDEO_FIELD(EnableBandwidthOptimizate, 0, 38, kMonitor, kBoth),
      VIDEO_FIELD(OptimizateType, 0, 39, kMonitor, kBoth),
      VIDEO_FIELD(Autoplay, 1, 40, kPlayback, kXmlWriteOnly),
  };
  return fields;
}

int OtherValue(const Field& field, std::size_t index) {
  return field_cases::OtherValue(field, index);
}
R DistinctRecord() { return field_cases::DistinctRecord<R>(Fields()); }
std::vector<int> Values(const R& record) { return field_cases::Values(Fields(), record); }
// Announces with quiet off, because the shared check expects a kind from each field and quiet
// would hold back 35 and 36.
bool Notify(VideoConfig& facade) { return facade.NotifyChanged(false); }

TEST(VideoSection, NewManagerHoldsTheBuiltInDefaultsInBothRecords) {
  field_cases::ExpectBuiltInDefaults<Harness, R>(Fields(), 2, Notify);
}

TEST(VideoSection, EachFieldRaisesItsOwnChangeKind) {
  field_cases::ExpectEachFieldRaisesItsKind<Harness, R>(Fields(), Notify);
}

TEST(VideoSection, QuietAnnouncementWithholdsTheOverlayKinds) {
  Harness h;
  R record;
  // These three changes raise kinds 35, 36 and 40. A quiet announcement passes on just 40, which
  // belongs to Autoplay.
  record.AlOverlay = false;
  record.ImageOverlay = false;
  record.Autoplay = 0;
  h.facade.SetConfig(record);
  EXPECT_TRUE(h.facade.NotifyChanged(true));
  EXPECT_EQ(h.Delivered(), Kinds{40});
  EXPECT_FALSE(h.facade.NotifyChanged(false)) << "withheld kinds are cleared";
  EXPECT_TRUE(h.Delivered().empty());

  // AlOverlay is still false as stored before, so kind 36 is the only one pending. The call
  // answers true although the observer hears nothing.
  record.ImageOverlay = true;
  h.facade.SetConfig(record);
  EXPECT_TRUE(h.facade.NotifyChanged(true)) << "a withheld kind still counts";
  EXPECT_TRUE(h.Delivered().empty());

  // Both switches change again, and without quiet both kinds go out, so withholding applies to a
  // single call and not to later ones.
  record.AlOverlay = true;
  record.ImageOverlay = false;
  h.facade.SetConfig(record);
  EXPECT_TRUE(h.facade.NotifyChanged(false));
  EXPECT_EQ(h.Delivered(), (Kinds{35, 36}));
}

TEST(VideoSection, FacadeWithoutManagerAnswersMinusOne) {
  VideoConfig facade(nullptr);
  R record = DistinctRecord();
  ExpectSharedAnswersWithoutManager<IVideoConfigObserver>(facade, record, 2, -1);
  EXPECT_FALSE(facade.NotifyChanged(false));
  EXPECT_FALSE(facade.NotifyChanged(true));
  EXPECT_EQ(Values(record), Values(DistinctRecord())) << "the record is left alone";
}

TEST(VideoSection, JsonWriterWritesIntegersInTheirGroups) {
  const R record = DistinctRecord();
  Json::Value doc;
  EXPECT_EQ(VideoConfigManager::PacketJsonValue(doc, record), 0);
  for (std::size_t i = 0; i < Fields().size(); ++i) {
    const Field& field = Fields()[i];
    // The reference is const, so looking up EnableIvs in it cannot add the member and spoil the
    // sizes checked below.
    const Json::Value& group = doc[field.group];
    const Json::Value& holder = field.travel == kInEnableIvs ? group["EnableIvs"] : group;
    ASSERT_TRUE(holder.isMember(field.name)) << field.name;
    const Json::Value& value = holder[field.name];
    EXPECT_TRUE(value.isInt()) << field.name;
    EXPECT_FALSE(value.isBool()) << field.name;
    // Autoplay is an integer in the record but goes into JSON as 0 or 1, so its value in the
    // record cannot be expected back. The other fields are written as they are.
    const int expected = std::string(field.name) == "Autoplay" ? 1 : field.get(record);
    EXPECT_EQ(value.asInt(), expected) << field.name;
  }
  // The overlay switches belong in EnableIvs only. DisplayDevRecordState is a second name the
  // readers accept for DisplayRecordType, and the writer must not produce it.
  EXPECT_FALSE(doc[kMonitor].isMember("AlOverlay"));
  EXPECT_FALSE(doc[kMonitor].isMember("ImageOverlay"));
  EXPECT_FALSE(doc[kMonitor].isMember("DisplayDevRecordState"));
  EXPECT_EQ(doc[kBase].size(), 6u);
  EXPECT_EQ(doc[kMonitor].size(), 23u) << "22 keys and EnableIvs";
  EXPECT_EQ(doc[kMonitor]["EnableIvs"].size(), 2u);
  EXPECT_EQ(doc[kPicture].size(), 2u);
  EXPECT_EQ(doc[kPlayback].size(), 8u);
  EXPECT_EQ(doc.size(), 4u);
}

TEST(VideoSection, JsonWriterNormalisesAutoplayAndBooleans) {
  // The record can hold 7 or -2, but the document then gets 1, the same as for 1 itself.
  for (int autoplay : {0, 1, 7, -2}) {
    R record;
    record.Autoplay = autoplay;
    record.SyncPlaybackSpeedLimit = false;
    Json::Value doc;
    VideoConfigManager::PacketJsonValue(doc, record);
    EXPECT_EQ(doc[kPlayback]["Autoplay"], Json::Value(autoplay != 0 ? 1 : 0)) << autoplay;
    EXPECT_EQ(doc[kPlayback]["SyncPlaybackSpeedLimit"], Json::Value(0));
    EXPECT_EQ(doc[kBase]["AutoAdapt"], Json::Value(1));
    EXPECT_EQ(doc[kMonitor]["EnableIvs"]["AlOverlay"], Json::Value(1));
  }
}

TEST(VideoSection, JsonWriterKeepsOtherMembersAndOverwritesItsOwn) {
  Json::Value doc;
  // CPUOccupy is no key of this section, and Other stands inside the nested object, so the writer
  // has to merge at both levels instead of replacing the group or EnableIvs.
  doc[kMonitor]["CPUOccupy"] = 50;
  doc[kMonitor]["EnableIvs"]["Other"] = "kept";
  doc[kMonitor]["EnableIvs"]["AlOverlay"] = true;
  doc[kPlayback]["Autoplay"] = "old";
  doc["TvWall"]["StayTime"] = 3;
  R record;
  record.AlOverlay = false;
  VideoConfigManager::PacketJsonValue(doc, record);
  EXPECT_EQ(doc[kMonitor]["CPUOccupy"], Json::Value(50));
  EXPECT_EQ(doc[kMonitor]["EnableIvs"]["Other"], Json::Value("kept"));
  EXPECT_EQ(doc[kMonitor]["EnableIvs"]["AlOverlay"], Json::Value(0));
  EXPECT_EQ(doc[kMonitor]["EnableIvs"]["ImageOverlay"], Json::Value(1));
  EXPECT_EQ(doc[kPlayback]["Autoplay"], Json::Value(1));
  EXPECT_EQ(doc["TvWall"]["StayTime"], Json::Value(3));
  // The four groups of this section and TvWall.
  EXPECT_EQ(doc.size(), 5u);
}

TEST(VideoSection, JsonWriterOfTheCurrentRecord) {
  Harness h;
  R record;
  record.PreviewWndSplitNum = 16;
  record.ImageOverlay = false;
  h.facade.SetConfig(record);
  Json::Value doc;
  EXPECT_EQ(h.facade.PacketJsonValue(doc), 0);
  EXPECT_EQ(doc[kMonitor]["PreviewWndSplitNum"], Json::Value(16));
  EXPECT_EQ(doc[kMonitor]["EnableIvs"]["ImageOverlay"], Json::Value(0));

  // The given record has the built-in 4, which tells it apart from the stored 16.
  Json::Value given;
  EXPECT_EQ(h.facade.PacketJsonValue(given, R()), 0);
  EXPECT_EQ(given[kMonitor]["PreviewWndSplitNum"], Json::Value(4));
  // SetConfig raised two kinds and NotifyChanged has not run, so both writes must have left them
  // pending.
  EXPECT_TRUE(h.manager->PendingKinds().any()) << "writing leaves the flags alone";
}

TEST(VideoSection, XmlWriterOrderAndReuseOfGroups) {
  Harness h;
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  // This group exists before the call, so it keeps its place ahead of BaseSettingInfo, and the
  // missing groups are appended after it.
  pugi::xml_node monitor = root.append_child(kMonitor);
  monitor.append_child("CPUOccupy").text().set("50");
  monitor.append_child("PreviewWndSplitNum").text().set("1");
  R record;
  record.VideoScaleType = 5;
  record.DisplayRecordType = 2;
  record.MultiCast = true;
  record.PlaybackTime = -4;
  record.Autoplay = 7;
  record.AlOverlay = false;
  h.facade.SetConfig(record);
  EXPECT_EQ(h.facade.PacketXmlDoc(root), 0);
  // The old PreviewWndSplitNum of 1 stays and the stored 4 follows it, as keys are appended and
  // not replaced. Autoplay is written as 7, without the reduction to 0 or 1 made for JSON.
  // AlOverlay was changed to false but does not appear, because the overlays are not part of the
  // XML form.
  EXPECT_EQ(XmlText(root),
            "RealMonitorInfo: CPUOccupy=50 PreviewWndSplitNum=1 PreviewWndSplitNum=4 "
            "VideoScaleType=5 StreamTypeByWndSplit=9 StreamTypeByWndSplitEffect=1 StreamMode=0 "
            "PlayMode=3 VideoCutiontime=1500 InstantTime=30 InstantTimeUnit=2 "
            "InstantTimeCustomize=0 DecodeMode=0 CpuThreshold=30 IconSizeSmall=0 "
            "VisualTrackMode=0 DblkChage2MainStream=1 DblkChage2MainStreamEffect=1 "
            "SilentClosemMode=1 SilentCloseVideo=0 EnableBandwidthOptimizate=0 OptimizateType=0 "
            "DisplayRecordType=2 MultiCast=1\n"
            "BaseSettingInfo: ConnectType=1 StreamType=1 AutoAdapt=1 StartupPreviewType=0 "
            "InstantPlayback=0 PlaybackTime=-4\n"
            "PicAccessInfo: ContinueNum=2 TimeSpan=2\n"
            "PlayBackInfo: PlaybackPreView=0 LargePicAdjustment=0 PlaybackWndSplitNum=9 "
            "PlayBackDevRecordStreamType=0 PlayBackPlayPriority=0 PlayBackRelayTolerance=2 "
            "SyncPlaybackSpeedLimit=1 Autoplay=7\n");
}

TEST(VideoSection, XmlWriterCreatesTheGroupsInOrder) {
  Harness h;
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  // With an empty root the groups come out in the writer's own order, which the test above cannot
  // show.
  h.facade.PacketXmlDoc(root);
  std::string groups;
  for (pugi::xml_node group : root.children()) groups += std::string(group.name()) + " ";
  EXPECT_EQ(groups, "BaseSettingInfo RealMonitorInfo PicAccessInfo PlayBackInfo ");
}

struct DisplayCase {
  const char* monitor;  // members of RealMonitorInfo
  int expected;         // from a record holding 5
};

TEST(VideoSection, JsonReaderDisplayRecordTypeOnlyIfPresentAndTheNewerNameWins) {
  // DisplayDevRecordState wins wherever it stands in the object, as the first two rows show. A
  // text or an array does not count as present, so [2] lets the 1 of the other name through, while
  // null does convert and gives 0. With neither name usable the 5 stays, unlike ordinary keys,
  // which would read as 0.
  const DisplayCase cases[] = {
      {R"("DisplayRecordType": 1, "DisplayDevRecordState": 2)", 2},
      {R"("DisplayDevRecordState": 2, "DisplayRecordType": 1)", 2},
      {R"("DisplayRecordType": 1)", 1},
      {R"("DisplayDevRecordState": 3)", 3},
      {R"("DisplayRecordType": 0)", 0},
      {R"("PreviewWndSplitNum": 4)", 5},
      {R"("DisplayRecordType": "one")", 5},
      {R"("DisplayRecordType": 1, "DisplayDevRecordState": [2])", 1},
      {R"("DisplayRecordType": null)", 0},
  };
  for (const DisplayCase& c : cases) {
    R record;
    record.DisplayRecordType = 5;
    // A row holds just the inside of the group, so the two closing braces end RealMonitorInfo and
    // then the document.
    ReadJsonText<VideoConfigManager>(std::string(R"({"RealMonitorInfo": {)") + c.monitor + "}}",
                                     record);
    EXPECT_EQ(record.DisplayRecordType, c.expected) << c.monitor;
  }
  R untouched;
  untouched.DisplayRecordType = 5;
  ReadJsonText<VideoConfigManager>(R"({"PlayBackInfo": {}})", untouched);
  EXPECT_EQ(untouched.DisplayRecordType, 5);
}

struct OverlayCase {
  const char* monitor;  // members of RealMonitorInfo
  bool alOverlay;
  bool imageOverlay;
};

TEST(VideoSection, JsonReaderTakesTheOverlaysFromEnableIvsOnly) {
  // Both switches start as true. An EnableIvs that is not an object changes neither of them, and
  // inside an object each key counts by itself: a text "0" leaves its switch alone, and -4 reads
  // as true. Keys placed directly in RealMonitorInfo, as in the last row, are passed over.
  const OverlayCase cases[] = {
      {R"("PlayMode": 3)", true, true},
      {R"("EnableIvs": 0)", true, true},
      {R"("EnableIvs": 1)", true, true},
      {R"("EnableIvs": "AlOverlay")", true, true},
      {R"("EnableIvs": [0, 0])", true, true},
      {R"("EnableIvs": null)", true, true},
      {R"("EnableIvs": {})", true, true},
      {R"("EnableIvs": {"AlOverlay": 0})", false, true},
      {R"("EnableIvs": {"ImageOverlay": 0})", true, false},
      {R"("EnableIvs": {"AlOverlay": 0, "ImageOverlay": 0})", false, false},
      {R"("EnableIvs": {"AlOverlay": false, "ImageOverlay": -4})", false, true},
      {R"("EnableIvs": {"AlOverlay": "0"}, "ImageOverlay": 0)", true, true},
      {R"("AlOverlay": 0, "ImageOverlay": 0)", true, true},
  };
  for (const OverlayCase& c : cases) {
    R record;
    ReadJsonText<VideoConfigManager>(std::string(R"({"RealMonitorInfo": {)") + c.monitor + "}}",
                                     record);
    EXPECT_EQ(record.AlOverlay, c.alOverlay) << c.monitor;
    EXPECT_EQ(record.ImageOverlay, c.imageOverlay) << c.monitor;
  }
  // Starting from false tells a switch that keeps its value from one that is reset to the built-in
  // true. The 2 turns AlOverlay on, and ImageOverlay, which is not mentioned, stays off.
  R falseBefore;
  falseBefore.AlOverlay = falseBefore.ImageOverlay = false;
  ReadJsonText<VideoConfigManager>(R"({"RealMonitorInfo": {"EnableIvs": {"AlOverlay": 2}}})",
                                   falseBefore);
  EXPECT_TRUE(falseBefore.AlOverlay);
  EXPECT_FALSE(falseBefore.ImageOverlay);
}

TEST(VideoSection, JsonReaderConversions) {
  R record;
  // The values are chosen to fit badly: 1e12 is beyond the int32 range, 2.9 has a fraction that
  // gets cut off, and 7 in Autoplay becomes 1. PicAccessInfo is left out so that its two fields
  // can show what a missing group does.
  ReadJsonText<VideoConfigManager>(R"({
      "BaseSettingInfo": {"ConnectType": -3, "AutoAdapt": 0, "InstantPlayback": 9,
                          "StartupPreviewType": true, "StreamType": "main",
                          "PlaybackTime": 1e12},
      "RealMonitorInfo": {"MultiCast": -1, "EnableBandwidthOptimizate": 5, "CpuThreshold": [1],
                          "VideoCutiontime": 2.9, "PlayMode": {"a": 1}},
      "PlayBackInfo": {"Autoplay": 7, "SyncPlaybackSpeedLimit": 0, "PlaybackWndSplitNum": 16}})",
                                   record);
  EXPECT_EQ(record.ConnectType, -3) << "no range check";
  EXPECT_FALSE(record.AutoAdapt);
  EXPECT_TRUE(record.InstantPlayback);
  EXPECT_TRUE(record.StartupPreviewType);
  EXPECT_EQ(record.StreamType, 0) << "a text where a number is expected reads as absent";
  EXPECT_EQ(record.PlaybackTime, 0) << "a number outside 32 bits reads as absent";
  EXPECT_TRUE(record.MultiCast);
  EXPECT_EQ(record.EnableBandwidthOptimizate, 5) << "an int32, not a switch";
  EXPECT_EQ(record.CpuThreshold, 0);
  EXPECT_EQ(record.VideoCutiontime, 2);
  EXPECT_EQ(record.PlayMode, 0);
  EXPECT_EQ(record.Autoplay, 1);
  EXPECT_FALSE(record.SyncPlaybackSpeedLimit) << "JSON reads what the XML reader does not";
  EXPECT_EQ(record.PlaybackWndSplitNum, 16);
  EXPECT_EQ(record.PreviewWndSplitNum, 0) << "a present group without the key reads 0";
  EXPECT_FALSE(record.DblkChage2MainStream);
  EXPECT_EQ(record.LargePicAdjustment, 0);
  EXPECT_EQ(record.ContinueNum, 2) << "a missing group keeps the record's value";
  EXPECT_EQ(record.TimeSpan, 2);

  for (int autoplay : {0, 1, 7, -1}) {
    R r;
    // 5 is neither 0 nor 1, so each result must come from the reader.
    r.Autoplay = 5;
    ReadJsonText<VideoConfigManager>(
        "{\"PlayBackInfo\": {\"Autoplay\": " + std::to_string(autoplay) + "}}", r);
    EXPECT_EQ(r.Autoplay, autoplay != 0 ? 1 : 0) << autoplay;
  }
}

TEST(VideoSection, JsonReaderKnowsKeysInTheirOwnGroupsOnly) {
  R record;
  ReadJsonText<VideoConfigManager>(R"({
      "ShowSetting": {"ConnectType": 7, "PlayMode": 7},
      "PlayBackInfo": {"ConnectType": 7, "PreviewWndSplitNum": 7, "Autoplay": 1,
                       "EnableIvs": {"AlOverlay": 0}},
      "TvWall": {"StayTime": 7}})",
                                   record);
  // These fields keep their built-in values, because a key counts only in its own group:
  // ShowSetting is not read here, and PlayBackInfo supplies neither the keys of other groups nor
  // an EnableIvs.
  EXPECT_EQ(record.ConnectType, 1);
  EXPECT_EQ(record.PlayMode, 3);
  EXPECT_EQ(record.PreviewWndSplitNum, 4);
  EXPECT_TRUE(record.AlOverlay);
  // Its built-in value is 9, so the 0 proves that the checks above did not pass merely because the
  // whole group was skipped.
  EXPECT_EQ(record.PlaybackWndSplitNum, 0) << "PlayBackInfo itself was read";
}

TEST(VideoSection, EmptyGroupsReadAsZeroButKeepTheOnlyIfPresentKeys) {
  R record;
  record.DisplayRecordType = 4;
  // The number 3 and the empty array count as present groups just as {} does, so their fields
  // become 0 as well.
  ReadJsonText<VideoConfigManager>(
      R"({"BaseSettingInfo": {}, "RealMonitorInfo": {}, "PicAccessInfo": 3, "PlayBackInfo": []})",
      record);
  for (const Field& field : Fields()) {
    const std::string name = field.name;
    int expected = 0;
    // The exceptions are the keys read only if present: DisplayRecordType keeps the 4 set above,
    // and the overlays keep their built-in 1.
    if (name == "DisplayRecordType") expected = 4;
    if (field.travel == kInEnableIvs) expected = field.builtIn;
    EXPECT_EQ(field.get(record), expected) << field.name;
  }
}

TEST(VideoSection, XmlReaderKnowsEachKeyByName) {
  for (std::size_t i = 0; i < Fields().size(); ++i) {
    const Field& field = Fields()[i];
    R record;
    const int value = OtherValue(field, i);
    // A bool field gets twice its value, so true arrives as "2" and must still count as true.
    const std::string text = std::to_string(field.isBool ? 2 * value : value);
    const bool known = VideoConfigManager::ReadXmlKey(field.name, text.c_str(), record);
    R expected;
    // For the other marks expected stays a default record, so a refused key must also leave each
    // field unchanged.
    if (field.travel == kBoth) field.set(expected, value);
    EXPECT_EQ(known, field.travel == kBoth) << field.name;
    EXPECT_EQ(Values(record), Values(expected)) << field.name;
  }
}

TEST(VideoSection, XmlReaderConversions) {
  R record;
  // Leading blanks are skipped and the conversion stops at the first character that is no digit,
  // so this gives 16.
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("PreviewWndSplitNum", " 16x", record));
  EXPECT_EQ(record.PreviewWndSplitNum, 16);
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("PlayMode", "abc", record));
  EXPECT_EQ(record.PlayMode, 0) << "text that is not a number gives 0";
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("ConnectType", "-2", record));
  EXPECT_EQ(record.ConnectType, -2);
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("AutoAdapt", "0", record));
  EXPECT_FALSE(record.AutoAdapt);
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("MultiCast", "-5", record));
  EXPECT_TRUE(record.MultiCast);
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("EnableBandwidthOptimizate", "3", record));
  EXPECT_EQ(record.EnableBandwidthOptimizate, 3);
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("TimeSpan", "", record));
  EXPECT_EQ(record.TimeSpan, 0);
}

TEST(VideoSection, XmlReaderTakesTheLaterOfTheTwoDisplayNames) {
  R record;
  // XML keys are handled one at a time, so the last one stays whichever name it uses: 2, then 1,
  // then 3. In JSON DisplayDevRecordState wins in either order.
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("DisplayDevRecordState", "2", record));
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("DisplayRecordType", "1", record));
  EXPECT_EQ(record.DisplayRecordType, 1);
  EXPECT_TRUE(VideoConfigManager::ReadXmlKey("DisplayDevRecordState", "3", record));
  EXPECT_EQ(record.DisplayRecordType, 3);
}

TEST(VideoSection, XmlReaderPassesOverKeysItDoesNotKnow) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<LocalConfig><PlayBackInfo><Autoplay>0</Autoplay>"
      "<SyncPlaybackSpeedLimit>0</SyncPlaybackSpeedLimit><PlayBackRelayTolerance>6"
      "</PlayBackRelayTolerance></PlayBackInfo>"
      "<RealMonitorInfo><AlOverlay>0</AlOverlay><ImageOverlay>0</ImageOverlay>"
      "<EnableIvs><AlOverlay>0</AlOverlay></EnableIvs><CPUOccupy>9</CPUOccupy>"
      "<playmode>1</playmode></RealMonitorInfo>"
      "<Security><ConnectType>4</ConnectType></Security></LocalConfig>"));
  R record;
  // The unknown names come back in document order. AlOverlay is listed once, for the key directly
  // in the group, so the key nested in EnableIvs is never offered to the reader. The lower-case
  // playmode is refused too, and PlayMode keeps its 3.
  EXPECT_EQ(ReadXmlDocument<VideoConfigManager>(doc.first_child(), record),
            "Autoplay SyncPlaybackSpeedLimit AlOverlay ImageOverlay EnableIvs CPUOccupy playmode");
  EXPECT_EQ(record.Autoplay, 1);
  EXPECT_TRUE(record.SyncPlaybackSpeedLimit);
  EXPECT_TRUE(record.AlOverlay);
  EXPECT_TRUE(record.ImageOverlay);
  EXPECT_EQ(record.PlayMode, 3);
  EXPECT_EQ(record.PlayBackRelayTolerance, 6);
  EXPECT_EQ(record.ConnectType, 4) << "known by name in whichever group it stands";

  // A second pass with both fields away from their built-in 1 and true shows that the reader
  // leaves them alone and does not reset them.
  R filled;
  filled.Autoplay = 0;
  filled.SyncPlaybackSpeedLimit = false;
  ReadXmlDocument<VideoConfigManager>(doc.first_child(), filled);
  EXPECT_EQ(filled.Autoplay, 0);
  EXPECT_FALSE(filled.SyncPlaybackSpeedLimit);
}

TEST(VideoSection, JsonRoundTripKeepsEveryField) {
  R record = DistinctRecord();
  // 0 survives the reduction to 0 or 1 and differs from the built-in 1, so all fields can be
  // compared at once. The 9 tried afterwards comes back as 1.
  record.Autoplay = 0;
  Json::Value doc;
  VideoConfigManager::PacketJsonValue(doc, record);
  R back;
  ReadJsonText<VideoConfigManager>(doc.toStyledString(), back);
  EXPECT_EQ(Values(back), Values(record));

  record.Autoplay = 9;
  Json::Value again;
  VideoConfigManager::PacketJsonValue(again, record);
  R backAgain;
  ReadJsonText<VideoConfigManager>(again.toStyledString(), backAgain);
  EXPECT_EQ(backAgain.Autoplay, 1);
}

TEST(VideoSection, XmlRoundTripKeepsWhatTheLegacyFormCarries) {
  Harness h;
  const R record = DistinctRecord();
  h.facade.SetConfig(record);
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("LocalConfig");
  h.facade.PacketXmlDoc(root);
  // The tree is saved as text and parsed again, so the reader works on a reloaded document and not
  // on the nodes just written.
  std::ostringstream text;
  doc.save(text);
  pugi::xml_document reloaded;
  ASSERT_TRUE(reloaded.load_string(text.str().c_str()));
  R back;
  // These two keys are written but not read. The overlays are missing from the list because the
  // writer leaves them out altogether.
  EXPECT_EQ(ReadXmlDocument<VideoConfigManager>(reloaded.first_child(), back),
            "SyncPlaybackSpeedLimit Autoplay");
  for (const Field& field : Fields()) {
    // back began as a default record, so a field that XML does not bring back must still show its
    // built-in value.
    const int expected = field.travel == kBoth ? field.get(record) : field.builtIn;
    EXPECT_EQ(field.get(back), expected) << field.name;
  }
}

}  // namespace
