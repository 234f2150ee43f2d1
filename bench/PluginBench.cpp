// Loading and saving a whole configuration through ILocalConfig, each beside
// the library work it cannot do without: JsonCpp parsing or building and
// printing the same document, pugixml loading and saving the same alarm type
// files, and one write into an in-memory document table.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <pugixml.hpp>

#include "AtomicFileWriter.h"
#include "support/PluginScene.h"

namespace {

using namespace LocalConfigLogical;
using namespace bench;

void LoadPlugin(benchmark::State& state) {
  PluginScene& scene = PluginScene::Get();
  scene.StoreDocument();
  for (auto _ : state) {
    if (scene.driver.service->LoadLocalConfig(true) != 1) {
      state.SkipWithError("LoadLocalConfig did not load");
      break;
    }
    scene.driver.RunUi();
  }
  state.counters["document_bytes"] = static_cast<double>(scene.document.size());
}

// How a baseline writes an alarm type file back: with pugixml's save_file, or
// replaced as the plugin replaces it (a temporary file beside it, synced and
// renamed over it), so that the table can tell the cost of that crash-safe
// replacement from the rest of the plugin's work.
enum class FileSave { kSaveFile, kReplace };

class ReplacementWriter final : public pugi::xml_writer {
 public:
  explicit ReplacementWriter(AtomicFileWriter& file) : m_file(file) {}
  void write(const void* data, size_t size) override {
    m_file.Write(static_cast<const char*>(data), size);
  }

 private:
  AtomicFileWriter& m_file;
};

void LoadAndSave(const std::string& path, FileSave save) {
  pugi::xml_document file;
  file.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
  if (save == FileSave::kSaveFile) {
    file.save_file(path.c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
    return;
  }
  AtomicFileWriter replacement(path);
  ReplacementWriter writer(replacement);
  file.save(writer, "\t", pugi::format_indent, pugi::encoding_auto);
  replacement.Commit();
}

void LoadBaseline(benchmark::State& state, FileSave save) {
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
    LoadAndSave(path, save);
  }
}

void SavePlugin(benchmark::State& state) {
  PluginScene& scene = PluginScene::Get();
  scene.ApplyFullConfiguration();
  for (auto _ : state) {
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

void SaveBaseline(benchmark::State& state, FileSave save) {
  PluginScene& scene = PluginScene::Get();
  const std::string zh = scene.dir.File("AlarmTypeInfo_zh.xml");
  const std::string en = scene.dir.File("AlarmTypeInfo_en.xml");
  MemoryDocumentTable& table = scene.driver.database.table;
  LocalDBLogical::ILocalConfigTable& peer = table;
  for (auto _ : state) {
    const std::string text = BuildDocumentDirectly(scene.config).toStyledString();
    for (const std::string* path : {&zh, &en}) LoadAndSave(*path, save);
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
  timed(benchmark::RegisterBenchmark("load/plugin", &LoadPlugin));
  timed(benchmark::RegisterBenchmark("load/baseline", &LoadBaseline, FileSave::kSaveFile));
  timed(benchmark::RegisterBenchmark("load/baseline_replacing", &LoadBaseline, FileSave::kReplace));
  timed(benchmark::RegisterBenchmark("save/plugin", &SavePlugin));
  timed(benchmark::RegisterBenchmark("save/baseline", &SaveBaseline, FileSave::kSaveFile));
  timed(benchmark::RegisterBenchmark("save/baseline_replacing", &SaveBaseline, FileSave::kReplace));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
