// SIGINT, SIGTERM and SIGHUP sent to the tool's set at random moments while
// it loads and saves a large alarm type file: the step in progress ends cleanly, no
// temporary file is left beside the alarm type file, and the run ends with
// the status shells expect of the signal.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTypes = 50000;
// Runs that a signal stopped in the middle.
constexpr int kStopped = 12;

// An alarm type file in a layout of its own (one line, no indentation), so
// that every login and save replaces it with the plugin's layout.
std::string LargeAlarmTypeFile() {
  std::string text =
      "<?xml version=\"1.0\"?><MapFlashInfo><Category id=\"1\" name=\"c\" map_flash=\"1\"/>"
      "</MapFlashInfo><AlarmTypeInfo>";
  for (int i = 0; i < kTypes; ++i) {
    text += "<Type id=\"" + std::to_string(1000 + i) + "\" category=\"1\" name=\"Type " +
            std::to_string(i) +
            "\" file=\"a.wav\" custom_sound=\"\" custom_text_sound=\"\" map_flash=\"1\" "
            "play_mode=\"1\"/>";
  }
  return text + "</AlarmTypeInfo>";
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> LeftOver(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".AlarmTypeInfo", 0) == 0) names.push_back(name);
  }
  return names;
}

using ToolSignals = ToolFixture;

TEST_F(ToolSignals, ATerminationSignalEndsTheRunAfterItsStepAndLeavesNoTemporaryFile) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string file = dataDir + "/AlarmTypeInfo.xml";
  const std::string foreign = LargeAlarmTypeFile();
  fs::create_directories(dataDir);

  int value = 100;
  const auto set = [&] {
    scratch.Write("data/AlarmTypeInfo.xml", foreign);
    return WithCommonOptions({"set", "TvWall.StayTime=" + std::to_string(++value)});
  };
  std::vector<Clock::duration> lengths;
  for (int i = 0; i < 3; ++i) {
    const auto arguments = set();
    const Clock::time_point start = Clock::now();
    const ToolResult result = RunTool(arguments, io);
    lengths.push_back(Clock::now() - start);
    ASSERT_EQ(result.status, 0) << Describe(result);
    ASSERT_NE(ReadFile(file), foreign) << "the plugin writes the file in its own layout";
  }
  std::sort(lengths.begin(), lengths.end());
  // The machine may be busier or quieter later than while these ran: the
  // length of every run that ended before its signal aims the ones after it.
  const auto aimAt = [](Clock::duration length) {
    return std::uniform_int_distribution<long long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(length).count() * 11 / 10);
  };
  auto moment = aimAt(lengths[1]);

  int stored = value;
  int stopped = 0;
  for (int i = 0; stopped < kStopped; ++i) {
    ASSERT_LT(i, 5 * kStopped) << "the runs keep ending before the signal";
    const int signal = i % 3 == 0 ? SIGINT : i % 3 == 1 ? SIGTERM : SIGHUP;
    const auto arguments = set();
    const Clock::time_point start = Clock::now();
    ToolProcess run(arguments, io);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    run.Kill(signal);
    const ToolResult result = run.Finish();
    SCOPED_TRACE("run " + std::to_string(i) + ", signal " + std::to_string(signal));
    if (result.signal != 0) {
      // A signal that comes while the process is still being started, before
      // the tool runs, ends it as it ends any program: it had touched nothing.
      ASSERT_EQ(result.signal, signal);
      ASSERT_TRUE(ReadFile(file) == foreign) << "the signal ended the run in the middle of a step";
      ASSERT_EQ(StoredDocument()["TvWall"]["StayTime"].asInt(), stored);
      continue;
    }
    ASSERT_TRUE(result.status == 0 || result.status == 128 + signal) << Describe(result);
    if (result.status == 0) {
      stored = value;
      moment = aimAt(Clock::now() - start);
    } else if (result.err.find("stopped by SIG") != std::string::npos) {
      ++stopped;
    } else {
      // Before its first step the tool ends at once, silently, as for a
      // signal before it started.
      ASSERT_TRUE(ReadFile(file) == foreign) << Describe(result);
    }
    ASSERT_EQ(LeftOver(dataDir), std::vector<std::string>()) << "temporary files were left";
    ASSERT_EQ(Count(ReadFile(file), "<Type "), static_cast<std::size_t>(kTypes));
    ASSERT_EQ(IntegrityCheck(Database()), "ok");
    const int now = StoredDocument()["TvWall"]["StayTime"].asInt();
    ASSERT_TRUE(now == value || now == stored) << "stored " << now;
    stored = now;
  }
}

}  // namespace
