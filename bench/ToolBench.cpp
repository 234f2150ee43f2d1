// The command-line tool as a whole process: `localconfig get` of one field
// of the full configuration (the process loads the plugin, opens the
// database, loads the user's settings as a login does, prints the value),
// beside a `sqlite3` process that reads the same row.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/Documents.h"
#include "support/QuietRun.h"

namespace {

using namespace bench;

constexpr int kAlarmTypes = 200;
constexpr int kCategories = 64;
const char kUser[] = "bench";
const char kServer[] = "10.0.0.1";


// A data directory holding alarm type files of 200 types and a database
// whose row for the user holds the full document, stored by the tool itself.
struct ToolScene {
  ToolScene() {
    WriteAlarmTypeFiles(dir, kAlarmTypes, kCategories);
    dir.Write("full.json", BuildDocumentDirectly(FullConfiguration(dir, kCategories)).toStyledString());
    ready = QuietRun(Tool({"load", dir.File("full.json")})) == 0;
  }
  std::vector<std::string> Tool(std::vector<std::string> command) const {
    std::vector<std::string> arguments = {LC_TOOL_PATH, "--data-dir", dir.Path(), "--user", kUser,
                                          "--server", kServer};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
  }
  std::string Database() const { return dir.File("localconfig.db"); }

  BenchDataDir dir;
  bool ready = false;
};

ToolScene& Scene() {
  static ToolScene scene;
  return scene;
}

void Measure(benchmark::State& state, const std::vector<std::string>& arguments) {
  if (!Scene().ready) {
    state.SkipWithError("the tool could not store the full document");
    return;
  }
  for (auto _ : state) {
    if (QuietRun(arguments) != 0) {
      state.SkipWithError("the process failed");
      break;
    }
  }
}

void ToolGet(benchmark::State& state) {
  Measure(state, Scene().Tool({"get", "Video.PreviewWndSplitNum"}));
}

void Sqlite3Select(benchmark::State& state) {
  const std::string query = std::string("SELECT document FROM local_config WHERE key_first = '") +
                            kUser + "' AND key_second = '" + kServer + "'";
  Measure(state, {LC_SQLITE3_PATH, Scene().Database(), query});
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("tool/localconfig_get", &ToolGet)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("tool/sqlite3", &Sqlite3Select)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
