// Loading and saving a whole configuration through ILocalConfig, each beside
// the library work it cannot do without: JsonCpp parsing or building and
// printing the same document, pugixml loading and saving the same alarm type
// files, and one write into an in-memory document table. Each is also run
// with alarm type files that it must change, against a baseline that
// replaces each file as a crash-safe save must: a new file beside it,
// written and synced, renamed over the old one, the folder synced.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <pugixml.hpp>

#include "support/PluginScene.h"

namespace {

using namespace LocalConfigLogical;
using namespace bench;

// Puts the alarm type files back in a layout of their own, outside the
// timing, so that every file the plugin writes next has bytes to change (and
// is replaced). Without it they stay as the plugin last wrote them, which is
// what a login or a save mostly finds.
void ShipUntimed(benchmark::State& state, PluginScene& scene) {
  state.PauseTiming();
  scene.ShipAlarmTypeFiles();
  state.ResumeTiming();
}

void LoadPlugin(benchmark::State& state, bool shipFiles) {
  PluginScene& scene = PluginScene::Get();
  scene.StoreDocument();
  for (auto _ : state) {
    if (shipFiles) ShipUntimed(state, scene);
    if (scene.driver.service->LoadLocalConfig(true) != 1) {
      state.SkipWithError("LoadLocalConfig did not load");
      break;
    }
    scene.driver.RunUi();
  }
  state.counters["document_bytes"] = static_cast<double>(scene.document.size());
}

// pugixml's save of `file` in place of `path` with the bare calls that keep
// the old file whole until the new one is: what the plugin's replacement of
// a file that changes must do at the least.
bool SaveReplacing(const pugi::xml_document& file, const std::string& path,
                   const std::string& folder) {
  const std::string fresh = path + ".new";
  if (!file.save_file(fresh.c_str(), "\t", pugi::format_indent, pugi::encoding_auto)) return false;
  const int written = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = written >= 0 && ::fsync(written) == 0;
  if (written >= 0) ::close(written);
  if (!synced || ::rename(fresh.c_str(), path.c_str()) != 0) return false;
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool kept = directory >= 0 && ::fsync(directory) == 0;
  if (directory >= 0) ::close(directory);
  return kept;
}

void LoadBaseline(benchmark::State& state, bool replacing) {
  PluginScene& scene = PluginScene::Get();
  const std::string& text = scene.document;
  const std::string path = scene.dir.File("AlarmTypeInfo.xml");
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state) {
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      state.SkipWithError("the document did not parse");
      break;
    }
    benchmark::DoNotOptimize(root);
    pugi::xml_document file;
    file.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
    if (!replacing) {
      file.save_file(path.c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
    } else if (!SaveReplacing(file, path, scene.dir.Path())) {
      state.SkipWithError("the alarm type file could not be replaced");
      break;
    }
  }
}

void SavePlugin(benchmark::State& state, bool shipFiles) {
  PluginScene& scene = PluginScene::Get();
  scene.ApplyFullConfiguration();
  for (auto _ : state) {
    if (shipFiles) ShipUntimed(state, scene);
    if (scene.driver.service->SaveLocalConfig() != 1) {
      state.SkipWithError("SaveLocalConfig did not store");
      break;
    }
    scene.driver.RunUi();
  }
  if (scene.driver.database.table.documents[scene.key] != scene.document) {
    state.SkipWithError("the stored document changed");
  }
}

void SaveBaseline(benchmark::State& state, bool replacing) {
  PluginScene& scene = PluginScene::Get();
  const std::string zh = scene.dir.File("AlarmTypeInfo_zh.xml");
  const std::string en = scene.dir.File("AlarmTypeInfo_en.xml");
  MemoryDocumentTable& table = scene.driver.database.table;
  LocalDBLogical::ILocalConfigTable& peer = table;
  for (auto _ : state) {
    const std::string text = BuildDocumentDirectly(scene.config).toStyledString();
    for (const std::string* path : {&zh, &en}) {
      pugi::xml_document file;
      file.load_file(path->c_str(), pugi::parse_default, pugi::encoding_auto);
      if (!replacing) {
        file.save_file(path->c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
      } else if (!SaveReplacing(file, *path, scene.dir.Path())) {
        state.SkipWithError("an alarm type file could not be replaced");
        return;
      }
    }
    peer.UpdateConfig(scene.key, text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto timed = [](benchmark::internal::Benchmark* benchmark) {
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
  };
  timed(benchmark::RegisterBenchmark("load/plugin", &LoadPlugin, false));
  timed(benchmark::RegisterBenchmark("load/plugin_files_changing", &LoadPlugin, true));
  timed(benchmark::RegisterBenchmark("load/baseline", &LoadBaseline, false));
  timed(benchmark::RegisterBenchmark("load/baseline_replacing", &LoadBaseline, true));
  timed(benchmark::RegisterBenchmark("save/plugin", &SavePlugin, false));
  timed(benchmark::RegisterBenchmark("save/plugin_files_changing", &SavePlugin, true));
  timed(benchmark::RegisterBenchmark("save/baseline", &SaveBaseline, false));
  timed(benchmark::RegisterBenchmark("save/baseline_replacing", &SaveBaseline, true));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
