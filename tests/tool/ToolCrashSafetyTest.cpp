// The tool's set, killed with SIGKILL at random moments a few hundred times:
// the database stays sound, the stored document is always one that a run
// wrote whole and always the newest revision of its history, and the alarm
// type files are never left torn.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <pugixml.hpp>

#include "tool/ToolFixture.h"

namespace {

using ToolCrashSafety = ToolFixture;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 200;
const char* const kAlarmTypeFiles[] = {"AlarmTypeInfo.xml", "AlarmTypeInfo_zh.xml",
                                       "AlarmTypeInfo_en.xml"};

// Categories and types of an alarm type file; -1 each when it does not parse
// or lacks one of its two elements.
std::pair<int, int> CountAlarmTypes(const std::string& path) {
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) return {-1, -1};
  const pugi::xml_node categories = doc.child("MapFlashInfo");
  const pugi::xml_node types = doc.child("AlarmTypeInfo");
  if (!categories || !types) return {-1, -1};
  std::pair<int, int> counts{0, 0};
  for (pugi::xml_node category : categories.children("Category")) {
    counts.first += category.attribute("id") ? 1 : 0;
  }
  for (pugi::xml_node type : types.children("Type")) counts.second += type.attribute("id") ? 1 : 0;
  return counts;
}

TEST_F(ToolCrashSafety, SetKilledAtRandomMomentsKeepsWhatWasCommitted) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);

  int value = 1000;
  const auto set = [&](int stayTime) {
    return WithCommonOptions({"set", "TvWall.StayTime=" + std::to_string(stayTime)});
  };

  // Completed runs first: the database and the data directory come into
  // being, and the length of a run tells where to aim the kills.
  std::vector<Clock::duration> lengths;
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point start = Clock::now();
    const ToolResult result = RunTool(set(++value), io);
    lengths.push_back(Clock::now() - start);
    ASSERT_EQ(result.status, 0) << Describe(result);
  }
  std::sort(lengths.begin(), lengths.end());
  // The machine may be busier or quieter later than while these ran: every
  // tenth run is a completed one, and its length aims the kills after it.
  const auto aimAt = [](Clock::duration length) {
    return std::uniform_int_distribution<long long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(length).count() * 11 / 10);
  };
  auto moment = aimAt(lengths[lengths.size() / 2]);

  std::map<std::string, std::pair<int, int>> alarmTypes;
  for (const char* name : kAlarmTypeFiles) {
    alarmTypes[name] = CountAlarmTypes(dataDir + "/" + name);
    ASSERT_GT(alarmTypes[name].second, 0) << name;
  }

  // A killed run may have committed its value or not; the stored value is
  // the last completed run's or one of the killed runs' since.
  int completed = value;
  std::set<int> perhaps;
  int kills = 0;
  for (int attempt = 1; kills < kKills; ++attempt) {
    ASSERT_LT(attempt, 5 * kKills) << "the runs keep ending before the kill";
    ++value;
    if (attempt % 10 == 0) {
      const Clock::time_point start = Clock::now();
      const ToolResult result = RunTool(set(value), io);
      moment = aimAt(Clock::now() - start);
      ASSERT_EQ(result.status, 0) << Describe(result);
      completed = value;
      perhaps.clear();
    } else {
      ToolProcess run(set(value), io);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      run.Kill(SIGKILL);
      const ToolResult result = run.Finish();
      if (result.signal == SIGKILL) {
        ++kills;
        perhaps.insert(value);
      } else {
        ASSERT_EQ(result.status, 0) << Describe(result);
        completed = value;
        perhaps.clear();
      }
    }

    SCOPED_TRACE("after run " + std::to_string(attempt) + ", " + std::to_string(kills) + " kills");
    ASSERT_EQ(IntegrityCheck(Database()), "ok");
    const std::vector<StoredRow> rows = StoredRows(Database());
    ASSERT_EQ(rows.size(), 1u);
    Json::Value document;
    ASSERT_TRUE(ParseJson(rows[0].document, document)) << rows[0].document;
    ASSERT_TRUE(document["TvWall"]["StayTime"].isInt()) << rows[0].document;
    const int stored = document["TvWall"]["StayTime"].asInt();
    ASSERT_TRUE(stored == completed || perhaps.count(stored) != 0)
        << "stored " << stored << ", last completed " << completed;
    // Never a document without its history, nor a revision without its write.
    const std::vector<StoredRevision> revisions = Revisions();
    ASSERT_FALSE(revisions.empty());
    ASSERT_EQ(revisions.front().document, rows[0].document);
    for (std::size_t i = 1; i < revisions.size(); ++i) {
      ASSERT_EQ(revisions[i].number, revisions[i - 1].number - 1) << "no revision missing";
      ASSERT_NE(revisions[i].document, revisions[i - 1].document);
    }
    for (const char* name : kAlarmTypeFiles) {
      ASSERT_EQ(CountAlarmTypes(dataDir + "/" + name), alarmTypes[name]) << name;
    }
  }

  // And the tool goes on as before: a completed run's value is the one read.
  const ToolResult last = RunTool(set(++value), io);
  ASSERT_EQ(last.status, 0) << Describe(last);
  EXPECT_EQ(Get("TvWall.StayTime"), std::to_string(value) + "\n");
  EXPECT_EQ(IntegrityCheck(Database()), "ok");
}

}  // namespace
