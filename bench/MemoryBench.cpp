// Peak heap use of a login's load and of a full alarm type save of 50,000
// types, beside the size of the documents they read. Every heap allocation
// of the process is counted (operator new and pugixml's), from the bytes in
// use when the operation starts to its highest point.
#include <algorithm>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <pugixml.hpp>

#include "AlarmTypeFile.h"
#include "AlarmTypeFileSave.h"
#include "support/AllocationCounter.h"
#include "support/PluginScene.h"

namespace {

using namespace LocalConfigLogical;
using namespace bench;

// The report reads the first two counters by exactly these names and works out its own ratio from
// them; 3,000,000 bytes at the peak for 1,000,000 bytes of documents is 3.
void Report(benchmark::State& state, std::size_t peak, std::size_t documents) {
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["document_bytes"] = static_cast<double>(documents);
  state.counters["peak_per_document_byte"] =
      static_cast<double>(peak) / static_cast<double>(documents);
}

void LoadMemory(benchmark::State& state) {
  PluginScene& scene = PluginScene::Get();
  // Done before the loop, so that storing the document is not part of any peak.
  scene.StoreDocument();
  std::size_t peak = 0;
  for (auto _ : state) {
    // Keeps the highest peak of all iterations, not the last or the average.
    peak = std::max(peak, PeakBytesOf([&] {
                      if (scene.driver.service->LoadLocalConfig(true) != 1) {
                        state.SkipWithError("LoadLocalConfig did not load");
                      }
                    }));
    // Outside the measured call, so what the UI work allocates does not count towards that load's
    // peak.
    scene.driver.RunUi();
  }
  // A load reads both the JSON document and the alarm type file, so both sizes count.
  Report(state, peak, scene.document.size() + scene.dir.SizeOf("AlarmTypeInfo.xml"));
}

void AlarmTypeSaveMemory(benchmark::State& state, int types) {
  const std::string name = "AlarmTypeInfo_" + std::to_string(types) + ".xml";
  const std::string path = PluginScene::Get().dir.File(name);
  // Also provides the file that AlarmTypeSaveMemoryBaseline loads.
  PluginScene::Get().dir.Write(name, AlarmTypeFileText(types, PluginScene::kCategories, "default"));
  MapFlashTable mapFlash;
  AlarmTypeTable alarmTypes;
  {
    // The block ends the life of the parsed document before anything is measured. Only the two
    // tables stay in use, and as they exist when the save starts, they are not part of its peak.
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()) || !AlarmTypeFile::Parse(doc, mapFlash, alarmTypes)) {
      Fail("the alarm type file did not read back");
    }
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, PeakBytesOf([&] {
                      if (AlarmTypeFileSave::SaveAll(mapFlash, alarmTypes, path) != 1) {
                        state.SkipWithError("the full save failed");
                      }
                    }));
  }
  // The size is taken after the loop, so it is that of the file the save wrote.
  Report(state, peak, PluginScene::Get().dir.SizeOf(name));
}

// The libraries' share of the same work: parsing the document and loading
// and saving the alarm type file, with nothing of the plugin.
void LoadMemoryBaseline(benchmark::State& state) {
  PluginScene& scene = PluginScene::Get();
  const std::string path = scene.dir.File("AlarmTypeInfo.xml");
  Json::CharReaderBuilder builder;
  // Created outside the measured call, so only what parsing itself allocates is counted.
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::size_t peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, PeakBytesOf([&] {
                      // The JSON tree lives until the end of the lambda, so it is still in use
                      // while the XML file is loaded and saved, and the peak covers both together.
                      Json::Value root;
                      std::string errors;
                      reader->parse(scene.document.data(),
                                    scene.document.data() + scene.document.size(), &root,
                                    &errors);
                      pugi::xml_document file;
                      file.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
                      file.save_file(path.c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
                    }));
  }
  Report(state, peak, scene.document.size() + scene.dir.SizeOf("AlarmTypeInfo.xml"));
}

// Writes no file of its own: it relies on the one AlarmTypeSaveMemory left in the scene's
// directory, so that benchmark has to run first.
void AlarmTypeSaveMemoryBaseline(benchmark::State& state, int types) {
  const std::string name = "AlarmTypeInfo_" + std::to_string(types) + ".xml";
  const std::string path = PluginScene::Get().dir.File(name);
  std::size_t peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, PeakBytesOf([&] {
                      pugi::xml_document file;
                      file.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
                      file.save_file(path.c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
                    }));
  }
  Report(state, peak, PluginScene::Get().dir.SizeOf(name));
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any document is created, since a block of pugixml's must be freed by the partner
  // of the function that allocated it.
  AllocationCounter::Install();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A fixed count of three keeps the library from searching for a number of iterations, which a
  // peak does not need. It adds "/iterations:3" to the name, which the report strips again.
  benchmark::RegisterBenchmark("memory/load", &LoadMemory)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  // The 50000 is handed on as `types`. This stands before its baseline, which uses the file
  // written here.
  benchmark::RegisterBenchmark("memory/alarm_type_save_50000", &AlarmTypeSaveMemory, 50000)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memory/load_baseline", &LoadMemoryBaseline)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("memory/alarm_type_save_50000_baseline",
                               &AlarmTypeSaveMemoryBaseline, 50000)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
