// Single operations of the plugin's parts, linked in directly: the full save
// of an alarm type file at two sizes (its growth must stay linear), and the
// delivery of notifications through the UI loop beside a bare loop of the
// same virtual calls.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/shared_ptr.hpp>
#include <pugixml.hpp>

#include <host/Host.h>

#include "AlarmTypeFile.h"
#include "AlarmTypeFileSave.h"
#include "ConfigManager.h"
#include "VideoConfigManager.h"
#include "support/Documents.h"
#include "support/Observers.h"

namespace {

using namespace LocalConfigLogical;
using namespace bench;

constexpr int kCategories = 64;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "parts_bench: %s\n", what.c_str());
  std::exit(2);
}

BenchDataDir& DataDir() {
  static BenchDataDir dir;
  return dir;
}

// --- The full alarm type save ---------------------------------------------

// An alarm type file of `types` types and the tables read from it: the save
// of a user who changed nothing, so that every iteration writes the same
// bytes and the size of the work stays that of the file.
struct AlarmTypeScene {
  explicit AlarmTypeScene(int types)
      : path(DataDir().File("AlarmTypeInfo_" + std::to_string(types) + ".xml")) {
    DataDir().Write(path.substr(DataDir().Path().size() + 1),
                    AlarmTypeFileText(types, kCategories, "default"));
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()) || !AlarmTypeFile::Parse(doc, mapFlash, alarmTypes) ||
        alarmTypes.size() != static_cast<std::size_t>(types)) {
      Fail("the alarm type file did not read back");
    }
  }
  std::string path;
  MapFlashTable mapFlash;
  AlarmTypeTable alarmTypes;
};

void AlarmTypeSave(benchmark::State& state, int types) {
  const AlarmTypeScene scene(types);
  for (auto _ : state) {
    if (AlarmTypeFileSave::SaveAll(scene.mapFlash, scene.alarmTypes, scene.path) != 1) {
      state.SkipWithError("the full save failed");
      break;
    }
  }
  state.counters["file_bytes"] =
      static_cast<double>(DataDir().SizeOf(scene.path.substr(DataDir().Path().size() + 1)));
}

// The library's own growth on the same files: pugixml loading and saving
// them, as the save does around its own work.
void AlarmTypeLoadAndSave(benchmark::State& state, int types) {
  const AlarmTypeScene scene(types);
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_file(scene.path.c_str(), pugi::parse_default, pugi::encoding_auto);
    doc.save_file(scene.path.c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
  }
}

// --- Delivery of notifications ----------------------------------------------

// A section with a hundred change kinds, built on the sections' own
// framework, so that one announcement posts a hundred notifications.
class HundredKindSection final : public ConfigManager<VideoConfigInfo, IVideoConfigObserver, 100> {
 public:
  void RaiseEveryKind() { m_changed.fill(true); }
  bool Announce() { return AnnounceChanges(); }
};

std::size_t RunUi() { return Common::CMessageLoopForUI::GetInstance()->RunPendingTasks(); }

template <class Section>
std::vector<std::unique_ptr<CountingObserver>> Register(Section& section, int count) {
  std::vector<std::unique_ptr<CountingObserver>> observers;
  for (int i = 0; i < count; ++i) {
    observers.push_back(std::make_unique<CountingObserver>());
    section.RegisterObserver(observers.back().get());
  }
  return observers;
}

std::vector<IVideoConfigObserver*> Interfaces(
    const std::vector<std::unique_ptr<CountingObserver>>& observers) {
  std::vector<IVideoConfigObserver*> interfaces;
  for (const auto& observer : observers) interfaces.push_back(observer.get());
  return interfaces;
}

void CheckCalls(benchmark::State& state,
                const std::vector<std::unique_ptr<CountingObserver>>& observers,
                std::int64_t perIteration) {
  for (const auto& observer : observers) {
    if (observer->calls != static_cast<std::int64_t>(state.iterations()) * perIteration) {
      state.SkipWithError("an observer missed a notification");
      return;
    }
  }
}

// One changed kind of the video section, announced and delivered.
void OneKindPlugin(benchmark::State& state, int count) {
  const boost::shared_ptr<VideoConfigManager> section(new VideoConfigManager);
  const auto observers = Register(*section, count);
  VideoConfigInfo record;
  for (auto _ : state) {
    record.PreviewWndSplitNum = record.PreviewWndSplitNum == 4 ? 9 : 4;
    section->SetConfig(record);
    section->NotifyChanged(false);
    RunUi();
  }
  CheckCalls(state, observers, 1);
  for (const auto& observer : observers) section->UnregisterObserver(observer.get());
}

void OneKindBaseline(benchmark::State& state, int count) {
  std::vector<std::unique_ptr<CountingObserver>> observers;
  for (int i = 0; i < count; ++i) observers.push_back(std::make_unique<CountingObserver>());
  const std::vector<IVideoConfigObserver*> interfaces = Interfaces(observers);
  for (auto _ : state) {
    const IVideoConfigObserver::Param param{10};
    for (IVideoConfigObserver* observer : interfaces) observer->OnConfigChanged(param);
    benchmark::ClobberMemory();
  }
  CheckCalls(state, observers, 1);
}

void HundredKindsPlugin(benchmark::State& state, int count) {
  const boost::shared_ptr<HundredKindSection> section(new HundredKindSection);
  const auto observers = Register(*section, count);
  for (auto _ : state) {
    section->RaiseEveryKind();
    section->Announce();
    RunUi();
  }
  CheckCalls(state, observers, 100);
  for (const auto& observer : observers) section->UnregisterObserver(observer.get());
}

void HundredKindsBaseline(benchmark::State& state, int count) {
  std::vector<std::unique_ptr<CountingObserver>> observers;
  for (int i = 0; i < count; ++i) observers.push_back(std::make_unique<CountingObserver>());
  const std::vector<IVideoConfigObserver*> interfaces = Interfaces(observers);
  for (auto _ : state) {
    for (std::int32_t kind = 0; kind < 100; ++kind) {
      const IVideoConfigObserver::Param param{kind};
      for (IVideoConfigObserver* observer : interfaces) observer->OnConfigChanged(param);
    }
    benchmark::ClobberMemory();
  }
  CheckCalls(state, observers, 100);
}

// What the host's UI loop itself costs for a hundred notifications: a
// hundred tasks that do nothing, posted and run. No plugin code runs.
void HundredEmptyTasks(benchmark::State& state, int) {
  Common::CMessageLoopForUI* loop = Common::CMessageLoopForUI::GetInstance();
  for (auto _ : state) {
    for (int kind = 0; kind < 100; ++kind) {
      loop->PostTask(new Common::CFunctionTask([] {}, false));
    }
    RunUi();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PrintLog::instance()->SetSink([](const PrintLog::Record&) {});
  DataDir();
  for (const int types : {5000, 50000}) {
    benchmark::RegisterBenchmark(("alarm_type_save/" + std::to_string(types)).c_str(),
                                 &AlarmTypeSave, types)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("alarm_type_load_and_save/" + std::to_string(types)).c_str(),
                                 &AlarmTypeLoadAndSave, types)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  const struct {
    const char* name;
    void (*function)(benchmark::State&, int);
    int observers;
  } deliveries[] = {
      {"delivery_1000_observers/plugin", &OneKindPlugin, 1000},
      {"delivery_1000_observers/baseline", &OneKindBaseline, 1000},
      {"delivery_100_kinds/plugin", &HundredKindsPlugin, 10},
      {"delivery_100_kinds/baseline", &HundredKindsBaseline, 10},
      {"ui_loop_100_empty_tasks", &HundredEmptyTasks, 0},
  };
  for (const auto& delivery : deliveries) {
    benchmark::RegisterBenchmark(delivery.name, delivery.function, delivery.observers)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintLog::instance()->SetSink(nullptr);
  return 0;
}
