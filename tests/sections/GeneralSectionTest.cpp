#include "BaseConfig.h"
#include "BaseConfigManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/DocumentDriver.h"
#include "support/FacadeWithoutManager.h"
#include "support/SectionHarness.h"

namespace {

using namespace LocalConfigLogical;
using Harness = SectionHarness<BaseConfigManager, BaseConfig, IGeneralConfigObserver>;
using Kinds = std::vector<std::int32_t>;
using document_driver::ParseJson;
using document_driver::XmlText;

TEST(GeneralSection, NewManagerHoldsTheBuiltInDefaultsInBothRecords) {
  Harness h;
  GeneralConfigInfo current, defaults;
  current.CPUOccupy = defaults.CPUOccupy = -99;
  EXPECT_EQ(h.facade.GetConfig(current), 0);
  EXPECT_EQ(h.facade.GetDefaultConfig(defaults), 0);
  for (const GeneralConfigInfo* r : {&current, &defaults}) {
    EXPECT_FALSE(r->NetTimeAdjust);
    EXPECT_FALSE(r->AutoLoginBtn);
    EXPECT_TRUE(r->AutoAdjustTalk);
    EXPECT_FALSE(r->TransientFlag);
    EXPECT_EQ(r->TreeDisplayModel, 1);
    EXPECT_EQ(r->ScreenSoultionRatio, 2);
    EXPECT_TRUE(r->PreviewSnapshot);
    EXPECT_FALSE(r->ZoneInfoDisplay);
    EXPECT_EQ(r->ZoneInfoDisplayAtLoad, -1);
    EXPECT_EQ(r->CPUOccupy, 50);
    EXPECT_FALSE(r->EnableEncryption);
    EXPECT_TRUE(r->EnableLock);
    EXPECT_EQ(r->Method, 0);
    EXPECT_EQ(r->CheckTime, 60);
    EXPECT_EQ(r->ACSCardInputMode, 0);
    EXPECT_EQ(r->PtzStepRate, 0);
    EXPECT_EQ(r->PtzStepRateTime, 100);
    EXPECT_EQ(r->KiloSeparateType, 0);
    EXPECT_EQ(r->DecimalSeparateType, 0);
  }
  EXPECT_EQ(h.facade.GetConfigType(), 1);
  EXPECT_FALSE(h.facade.NotifyChanged(false));
  EXPECT_TRUE(h.Delivered().empty());
}

struct FieldChange {
  const char* field;
  std::function<void(GeneralConfigInfo&)> change;
  Kinds kinds;  // announced by NotifyChanged(false); empty: stored silently
};

TEST(GeneralSection, EachFieldRaisesItsOwnChangeKind) {
  const FieldChange cases[] = {
      {"NetTimeAdjust", [](GeneralConfigInfo& r) { r.NetTimeAdjust = true; }, {1}},
      {"AutoLoginBtn", [](GeneralConfigInfo& r) { r.AutoLoginBtn = true; }, {2}},
      {"AutoAdjustTalk", [](GeneralConfigInfo& r) { r.AutoAdjustTalk = false; }, {3}},
      {"TransientFlag", [](GeneralConfigInfo& r) { r.TransientFlag = true; }, {4}},
      {"TreeDisplayModel", [](GeneralConfigInfo& r) { r.TreeDisplayModel = 2; }, {5}},
      {"ScreenSoultionRatio", [](GeneralConfigInfo& r) { r.ScreenSoultionRatio = 3; }, {6}},
      {"PreviewSnapshot", [](GeneralConfigInfo& r) { r.PreviewSnapshot = false; }, {7}},
      {"ZoneInfoDisplay", [](GeneralConfigInfo& r) { r.ZoneInfoDisplay = true; }, {8}},
      {"CPUOccupy", [](GeneralConfigInfo& r) { r.CPUOccupy = 70; }, {9}},
      {"EnableEncryption", [](GeneralConfigInfo& r) { r.EnableEncryption = true; }, {10}},
      {"EnableLock", [](GeneralConfigInfo& r) { r.EnableLock = false; }, {11}},
      {"Method", [](GeneralConfigInfo& r) { r.Method = 1; }, {11}},
      {"CheckTime", [](GeneralConfigInfo& r) { r.CheckTime = 5; }, {11}},
      {"EnableLock+CheckTime",
       [](GeneralConfigInfo& r) {
         r.EnableLock = false;
         r.CheckTime = 5;
       },
       {11}},
      {"ACSCardInputMode", [](GeneralConfigInfo& r) { r.ACSCardInputMode = 1; }, {12}},
      {"PtzStepRate", [](GeneralConfigInfo& r) { r.PtzStepRate = 4; }, {13}},
      {"PtzStepRateTime", [](GeneralConfigInfo& r) { r.PtzStepRateTime = 7; }, {}},
      {"KiloSeparateType", [](GeneralConfigInfo& r) { r.KiloSeparateType = 1; }, {}},
      {"DecimalSeparateType", [](GeneralConfigInfo& r) { r.DecimalSeparateType = 1; }, {}},
      {"ZoneInfoDisplayAtLoad", [](GeneralConfigInfo& r) { r.ZoneInfoDisplayAtLoad = 1; }, {}},
  };
  for (const FieldChange& c : cases) {
    Harness h;
    GeneralConfigInfo record;
    c.change(record);
    EXPECT_EQ(h.facade.SetConfig(record), 0);
    GeneralConfigInfo stored;
    h.facade.GetConfig(stored);
    GeneralConfigInfo expected;
    c.change(expected);
    EXPECT_EQ(stored.ZoneInfoDisplayAtLoad, expected.ZoneInfoDisplayAtLoad) << c.field;
    EXPECT_EQ(stored.PtzStepRateTime, expected.PtzStepRateTime) << c.field;
    EXPECT_EQ(h.facade.NotifyChanged(false), !c.kinds.empty()) << c.field;
    EXPECT_EQ(h.Delivered(), c.kinds) << c.field;
    EXPECT_FALSE(h.facade.NotifyChanged(false)) << c.field;
    EXPECT_TRUE(h.Delivered().empty()) << c.field;
  }
}

TEST(GeneralSection, QuietAnnouncementWithholdsDisplayKindsButClearsThem) {
  Harness h;
  GeneralConfigInfo record;
  record.TransientFlag = true;         // 4
  record.TreeDisplayModel = 0;         // 5
  record.ScreenSoultionRatio = 9;      // 6
  record.ZoneInfoDisplay = true;       // 8
  record.EnableEncryption = true;      // 10
  record.ACSCardInputMode = 1;         // 12
  record.PtzStepRate = 3;              // 13
  h.facade.SetConfig(record);
  EXPECT_TRUE(h.facade.NotifyChanged(true));
  EXPECT_EQ(h.Delivered(), (Kinds{6, 13}));
  EXPECT_FALSE(h.facade.NotifyChanged(false));
  EXPECT_TRUE(h.Delivered().empty());

  GeneralConfigInfo onlyWithheld = record;
  onlyWithheld.TreeDisplayModel = 2;
  h.facade.SetConfig(onlyWithheld);
  EXPECT_TRUE(h.facade.NotifyChanged(true)) << "a withheld kind still counts";
  EXPECT_TRUE(h.Delivered().empty());
}

TEST(GeneralSection, TransientFlagIsSetWithoutAChange) {
  Harness h;
  h.facade.SetTransientFlag(true);
  GeneralConfigInfo record;
  h.facade.GetConfig(record);
  EXPECT_TRUE(record.TransientFlag);
  EXPECT_FALSE(h.facade.NotifyChanged(false));
  record.TransientFlag = false;
  h.facade.SetConfig(record);
  h.facade.NotifyChanged(false);
  EXPECT_EQ(h.Delivered(), (Kinds{4}));
}

TEST(GeneralSection, FacadeWithoutManagerAnswersZero) {
  BaseConfig facade(nullptr);
  GeneralConfigInfo record;
  ExpectSharedAnswersWithoutManager<IGeneralConfigObserver>(facade, record, 1, 0);
  facade.SetTransientFlag(true);
  EXPECT_FALSE(facade.NotifyChanged(false));
}

TEST(GeneralSection, JsonWriterTypesAndPlacement) {
  Json::Value doc;
  doc["ShowSetting"]["Other"] = "kept";
  BaseConfigManager::PacketJsonValue(doc, GeneralConfigInfo());
  EXPECT_TRUE(doc["BaseSettingInfo"]["ZoneInfoDisplay"].isBool());
  EXPECT_FALSE(doc["BaseSettingInfo"]["ZoneInfoDisplay"].asBool());
  EXPECT_TRUE(doc["BaseSettingInfo"]["NetTimeAdjust"].isInt());
  EXPECT_FALSE(doc["BaseSettingInfo"]["NetTimeAdjust"].isBool());
  EXPECT_EQ(doc["BaseSettingInfo"]["NetTimeAdjust"].asInt(), 0);
  EXPECT_EQ(doc["BaseSettingInfo"]["PtzStepRateTime"], Json::Value(100));
  EXPECT_EQ(doc["AutoLockApp"]["CheckTime"], Json::Value(60));
  EXPECT_EQ(doc["AutoLockApp"]["EnableLock"], Json::Value(1));
  EXPECT_EQ(doc["TalkConfInfo"]["AutoAdjustTalk"], Json::Value(1));
  EXPECT_EQ(doc["RealMonitorInfo"]["CPUOccupy"], Json::Value(50));
  EXPECT_EQ(doc["Security"]["EnableEncryption"], Json::Value(0));
  EXPECT_EQ(doc["ShowSetting"]["AutoLoginBtn"], Json::Value(0));
  EXPECT_EQ(doc["ShowSetting"]["Other"], Json::Value("kept"));
  EXPECT_EQ(doc["BaseSettingInfo"].size(), 10u);
  EXPECT_EQ(doc.size(), 6u);
  EXPECT_FALSE(doc["BaseSettingInfo"].isMember("TransientFlag"));
  EXPECT_FALSE(doc["BaseSettingInfo"].isMember("ZoneInfoDisplayAtLoad"));
}

TEST(GeneralSection, XmlWriterOrderAndReuseOfGroups) {
  Harness h;
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  root.append_child("BaseSettingInfo").append_child("NetTimeAdjust").text().set("1");
  GeneralConfigInfo record;
  record.ZoneInfoDisplay = true;
  record.Method = -3;
  h.facade.SetConfig(record);
  EXPECT_EQ(h.facade.PacketXmlDoc(root), 0);
  EXPECT_EQ(XmlText(root),
            "BaseSettingInfo: NetTimeAdjust=1 NetTimeAdjust=0 TreeDisplayModel=1 "
            "ScreenSoultionRatio=2 PreviewSnapshot=1 ZoneInfoDisplay=1 ACSCardInputMode=0 "
            "PtzStepRate=0 PtzStepRateTime=100 KiloSeparateType=0 DecimalSeparateType=0\n"
            "ShowSetting: AutoLoginBtn=0\n"
            "TalkConfInfo: AutoAdjustTalk=1\n"
            "RealMonitorInfo: CPUOccupy=50\n"
            "Security: EnableEncryption=0\n"
            "AutoLockApp: EnableLock=1 Method=-3 CheckTime=60\n");
}

void ReadAllGroups(const Json::Value& root, GeneralConfigInfo& record) {
  document_driver::ReadJsonDocument<BaseConfigManager>(root, record);
}

TEST(GeneralSection, JsonReaderConversions) {
  GeneralConfigInfo record;
  ReadAllGroups(ParseJson(R"({"BaseSettingInfo": {"TreeDisplayModel": 5, "ACSCardInputMode": -3,
      "NetTimeAdjust": 7, "ZoneInfoDisplay": true, "ScreenSoultionRatio": -8,
      "PtzStepRate": "fast", "KiloSeparateType": [1]},
      "ShowSetting": {"AutoLoginBtn": 1}})"), record);
  EXPECT_EQ(record.TreeDisplayModel, 0);
  EXPECT_EQ(record.ACSCardInputMode, 1);
  EXPECT_TRUE(record.NetTimeAdjust);
  EXPECT_TRUE(record.ZoneInfoDisplay);
  EXPECT_EQ(record.ZoneInfoDisplayAtLoad, 1);
  EXPECT_EQ(record.ScreenSoultionRatio, -8);
  EXPECT_EQ(record.PtzStepRate, 0) << "a text where a number is expected reads as absent";
  EXPECT_EQ(record.KiloSeparateType, 0);
  EXPECT_EQ(record.PtzStepRateTime, 0) << "a present group without the key reads 0";
  EXPECT_TRUE(record.AutoLoginBtn);
  EXPECT_EQ(record.CheckTime, 60) << "a missing group keeps the record's value";
  EXPECT_TRUE(record.AutoAdjustTalk);

  for (int tree : {0, 1, 2, 3, -1}) {
    GeneralConfigInfo r;
    ReadAllGroups(ParseJson("{\"BaseSettingInfo\": {\"TreeDisplayModel\": " + std::to_string(tree) + "}}"), r);
    EXPECT_EQ(r.TreeDisplayModel, tree == 1 || tree == 2 ? tree : 0) << tree;
  }
}

TEST(GeneralSection, EmptyGroupsReadAsZero) {
  GeneralConfigInfo record;
  ReadAllGroups(ParseJson(R"({"BaseSettingInfo": {}, "ShowSetting": {}, "AutoLockApp": 3})"), record);
  EXPECT_EQ(record.PtzStepRateTime, 0);
  EXPECT_EQ(record.ScreenSoultionRatio, 0);
  EXPECT_FALSE(record.PreviewSnapshot);
  EXPECT_EQ(record.ZoneInfoDisplayAtLoad, 0);
  EXPECT_FALSE(record.AutoLoginBtn);
  EXPECT_FALSE(record.EnableLock) << "a group that is not an object reads as an empty one";
  EXPECT_EQ(record.CheckTime, 0);
  EXPECT_TRUE(record.AutoAdjustTalk);
}

TEST(GeneralSection, ZoneInfoDisplayAtLoadKeepsTheFirstRead) {
  GeneralConfigInfo record;
  ReadAllGroups(ParseJson(R"({"BaseSettingInfo": {"ZoneInfoDisplay": 1}})"), record);
  ReadAllGroups(ParseJson(R"({"BaseSettingInfo": {"ZoneInfoDisplay": 0}})"), record);
  EXPECT_FALSE(record.ZoneInfoDisplay);
  EXPECT_EQ(record.ZoneInfoDisplayAtLoad, 1);

  GeneralConfigInfo xml;
  EXPECT_TRUE(BaseConfigManager::ReadXmlKey("ZoneInfoDisplay", "0", xml));
  EXPECT_TRUE(BaseConfigManager::ReadXmlKey("ZoneInfoDisplay", "5", xml));
  EXPECT_TRUE(xml.ZoneInfoDisplay);
  EXPECT_EQ(xml.ZoneInfoDisplayAtLoad, 0);
}

TEST(GeneralSection, XmlReaderKnowsKeysByName) {
  GeneralConfigInfo record;
  EXPECT_TRUE(BaseConfigManager::ReadXmlKey("AutoLoginBtn", "1", record));
  EXPECT_TRUE(record.AutoLoginBtn);
  EXPECT_TRUE(BaseConfigManager::ReadXmlKey("TreeDisplayModel", "7", record));
  EXPECT_EQ(record.TreeDisplayModel, 0);
  EXPECT_TRUE(BaseConfigManager::ReadXmlKey("ACSCardInputMode", "9", record));
  EXPECT_EQ(record.ACSCardInputMode, 1);
  EXPECT_TRUE(BaseConfigManager::ReadXmlKey("CheckTime", "abc", record));
  EXPECT_EQ(record.CheckTime, 0);
  EXPECT_FALSE(BaseConfigManager::ReadXmlKey("TransientFlag", "1", record));
  EXPECT_FALSE(record.TransientFlag);
  EXPECT_FALSE(BaseConfigManager::ReadXmlKey("autologinbtn", "0", record));
  EXPECT_FALSE(BaseConfigManager::ReadXmlKey("ZoneInfoDisplayAtLoad", "1", record));
}

TEST(GeneralSection, WrittenRecordReadsBack) {
  GeneralConfigInfo record;
  record.NetTimeAdjust = true;
  record.TreeDisplayModel = 2;
  record.ZoneInfoDisplay = true;
  record.CPUOccupy = 77;
  record.EnableLock = false;
  record.CheckTime = 5;
  record.DecimalSeparateType = 3;
  Json::Value doc;
  BaseConfigManager::PacketJsonValue(doc, record);
  GeneralConfigInfo back;
  ReadAllGroups(ParseJson(doc.toStyledString()), back);
  EXPECT_TRUE(back.NetTimeAdjust);
  EXPECT_EQ(back.TreeDisplayModel, 2);
  EXPECT_TRUE(back.ZoneInfoDisplay);
  EXPECT_EQ(back.CPUOccupy, 77);
  EXPECT_FALSE(back.EnableLock);
  EXPECT_EQ(back.CheckTime, 5);
  EXPECT_EQ(back.DecimalSeparateType, 3);
}

}  // namespace
