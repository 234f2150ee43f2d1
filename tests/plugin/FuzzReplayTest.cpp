// Replays, the fuzz targets' way, their seeds, the inputs that once ended a
// target (kept under fuzz/regressions/<target>/) and the shared corpus, so
// that the ordinary test runs hold every check of the fuzzers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "support/FolderFiles.h"
#include "FuzzInputs.h"

namespace {


// Every file of the folders through `input`; gives how many there were.
std::size_t Replay(const std::vector<std::string>& folders,
                   const std::function<void(const std::string&)>& input) {
  std::size_t replayed = 0;
  for (const std::string& folder : folders) {
    for (const auto& file : FilesIn(folder)) {
      FuzzInputName() = file.string();
      input(ReadAll(file));
      ++replayed;
    }
  }
  FuzzInputName().clear();
  return replayed;
}

const std::string kFuzz = LC_FUZZ_DIR;

TEST(FuzzReplay, StoredDocuments) {
  EXPECT_GT(Replay({kFuzz + "/seeds/documents", kFuzz + "/regressions/StoredDocumentFuzzer",
                    LC_CORPUS_DIR},
                   fuzz_inputs::StoredDocument),
            0u);
}

TEST(FuzzReplay, Exports) {
  EXPECT_GT(Replay({kFuzz + "/seeds/documents", kFuzz + "/regressions/ExportFuzzer", LC_CORPUS_DIR},
                   fuzz_inputs::Export),
            0u);
}

TEST(FuzzReplay, DefaultImports) {
  EXPECT_GT(Replay({kFuzz + "/seeds/documents", kFuzz + "/regressions/DefaultImportFuzzer",
                    LC_CORPUS_DIR},
                   fuzz_inputs::DefaultImport),
            0u);
}

TEST(FuzzReplay, AlarmTypeFiles) {
  EXPECT_GT(Replay({kFuzz + "/seeds/alarm-types", kFuzz + "/regressions/AlarmTypeFileFuzzer"},
                   fuzz_inputs::AlarmTypeFile),
            0u);
}

}  // namespace
