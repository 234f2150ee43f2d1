// What a site policy's locks do to the texts of documents: the values every
// reader gets, and what a store keeps of the user's own beneath them.
#include <SitePolicy.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "JsonText.h"
#include "SitePolicyChecks.h"

using LocalDBLogical::SitePolicy;

namespace {

const char kSound[] = "AlarmLink.EnableAlarmSound";
const char kSplit[] = "RealMonitorInfo.PreviewWndSplitNum";
const char kOverlay[] = "RealMonitorInfo.EnableIvs.AlOverlay";

Json::Value Parsed(const std::string& text) { return ParseJsonText(text); }

const char kDocument[] =
    "{\"AlarmLink\": {\"EnableAlarmSound\": 0, \"EnableAlarmSoundLoop\": 1},"
    " \"RealMonitorInfo\": {\"PreviewWndSplitNum\": 4, \"EnableIvs\": {\"AlOverlay\": 0}}}";

TEST(SitePolicyLocks, ATextLocksOnlyTheKeysSectionsWrite) {
  const SitePolicy::Locks locks = SitePolicy::LocksOf(
      "{\"AlarmLink\": {\"EnableAlarmSound\": 1, \"NoSuchKey\": 5, \"EnableAlarmSoundLoop\": {}},"
      " \"NoSuchGroup\": {\"PreviewWndSplitNum\": 9},"
      " \"RealMonitorInfo\": {\"EnableIvs\": {\"AlOverlay\": 1}}}");
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks.at(kSound), Json::Value(1));
  EXPECT_EQ(locks.at(kOverlay), Json::Value(1));
  for (const char* text : {"", "[1]", "{ not json", "<LocalConfig/>", "\"x\""}) {
    EXPECT_TRUE(SitePolicy::LocksOf(text).empty()) << text;
  }
  // Written back in the key tables' order, and read back as the same locks.
  const SitePolicy::Locks mine = {{kSplit, Json::Value(9)}, {kSound, Json::Value(1)}};
  EXPECT_EQ(SitePolicy::LocksOf(SitePolicy::TextOf(mine)), mine);
  EXPECT_EQ(SitePolicy::TextOf({}), "");
}

TEST(SitePolicyLocks, EveryReaderGetsTheLockedValues) {
  const SitePolicy::Locks locks = {{kSound, Json::Value(1)}, {kOverlay, Json::Value(1)}};
  const Json::Value read = Parsed(SitePolicy::Apply(kDocument, locks));
  EXPECT_EQ(read["AlarmLink"]["EnableAlarmSound"], Json::Value(1));
  EXPECT_EQ(read["RealMonitorInfo"]["EnableIvs"]["AlOverlay"], Json::Value(1));
  EXPECT_EQ(read["AlarmLink"]["EnableAlarmSoundLoop"], Json::Value(1));
  EXPECT_EQ(read["RealMonitorInfo"]["PreviewWndSplitNum"], Json::Value(4));
  // Nothing to change, or nothing to change it in, leaves the text as it is.
  const std::string legacy = "<LocalConfig><EnableAlarmSound>0</EnableAlarmSound></LocalConfig>";
  EXPECT_EQ(SitePolicy::Apply(legacy, locks), legacy);
  EXPECT_EQ(SitePolicy::Apply(kDocument, {}), kDocument);
  // A group is not made for a locked key: the plugin would read its other
  // keys as 0.
  const Json::Value groupless = Parsed(SitePolicy::Apply("{\"VersionInfo\": {}}", locks));
  EXPECT_FALSE(groupless.isMember("AlarmLink"));
}

TEST(SitePolicyLocks, AStoreKeepsTheUsersOwnValueOfALockedField) {
  const SitePolicy::Locks locks = {{kSound, Json::Value(1)}, {kSplit, Json::Value(9)}};
  // The writer read the policy's values and changed one of them and an
  // unlocked field.
  const std::string written =
      "{\"AlarmLink\": {\"EnableAlarmSound\": 1, \"EnableAlarmSoundLoop\": 0},"
      " \"RealMonitorInfo\": {\"PreviewWndSplitNum\": 16, \"EnableIvs\": {\"AlOverlay\": 0}}}";
  struct Case {
    const char* name;
    std::string own;
    Json::Value sound;  // null: absent
    Json::Value split;
  };
  const Case cases[] = {
      {"own values kept", kDocument, Json::Value(0), Json::Value(4)},
      {"none of its own stays none",
       "{\"AlarmLink\": {\"EnableAlarmSoundLoop\": 1}, \"RealMonitorInfo\": {}}", Json::Value(),
       Json::Value()},
      // A first store has nothing to keep: what it writes is the user's own.
      {"nothing stored before", "", Json::Value(1), Json::Value(16)},
      {"a legacy document before", "<LocalConfig/>", Json::Value(1), Json::Value(16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> overridden;
    const Json::Value stored = Parsed(SitePolicy::KeepOwn(written, c.own, locks, overridden));
    const auto value = [&](const char* group, const char* key) {
      return stored[group].isMember(key) ? stored[group][key] : Json::Value();
    };
    EXPECT_EQ(value("AlarmLink", "EnableAlarmSound"), c.sound);
    EXPECT_EQ(value("RealMonitorInfo", "PreviewWndSplitNum"), c.split);
    EXPECT_EQ(stored["AlarmLink"]["EnableAlarmSoundLoop"], Json::Value(0));
    // Only the field written otherwise than the policy holds it.
    EXPECT_EQ(overridden, std::vector<std::string>{kSplit});
  }
  std::vector<std::string> overridden;
  EXPECT_EQ(SitePolicy::KeepOwn(written, kDocument, {}, overridden), written);
  EXPECT_TRUE(overridden.empty());
}

// The fuzz target's seeds and the inputs that once ended it, each split at
// its NUL bytes as the target does.
TEST(SitePolicyLocks, FuzzInputsReplay) {
  const std::string fuzz = LC_FUZZ_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(fuzz + "/seeds/site-policies"));
  for (const std::string& folder :
       {fuzz + "/seeds/site-policies", fuzz + "/regressions/SitePolicyFuzzer"}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      site_policy_checks::Check(
          std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
  }
}

}  // namespace
