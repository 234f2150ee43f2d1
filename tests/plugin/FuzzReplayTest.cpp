// Replays, the fuzz targets' way, their seeds, the inputs that once ended a
// target (kept under fuzz/regressions/<target>/) and the shared corpus, so
// that the ordinary test runs hold every check of the fuzzers. The shared
// corpus lies outside the clone and has a test of its own that may be skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "support/FolderFiles.h"
#include "support/SharedCorpus.h"
#include "FuzzInputs.h"
#include "JsonDuplicateKeysChecks.h"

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
  EXPECT_GT(Replay({kFuzz + "/seeds/documents", kFuzz + "/regressions/StoredDocumentFuzzer"},
                   fuzz_inputs::StoredDocument),
            0u);
}

TEST(FuzzReplay, Exports) {
  EXPECT_GT(Replay({kFuzz + "/seeds/documents", kFuzz + "/regressions/ExportFuzzer"},
                   fuzz_inputs::Export),
            0u);
}

TEST(FuzzReplay, DefaultImports) {
  EXPECT_GT(Replay({kFuzz + "/seeds/documents", kFuzz + "/regressions/DefaultImportFuzzer"},
                   fuzz_inputs::DefaultImport),
            0u);
}

TEST(FuzzReplay, JsonDuplicateKeys) {
  EXPECT_GT(Replay({kFuzz + "/seeds/documents", kFuzz + "/regressions/JsonDuplicateKeysFuzzer"},
                   json_duplicate_keys_checks::Check),
            0u);
}

// The JSON parsing suite seeds the document targets and the reader of keys
// given twice.
TEST(FuzzReplay, SharedCorpusAsDocuments) {
  LC_NEED_SHARED_CORPUS();
  const std::vector<std::pair<const char*, void (*)(const std::string&)>> targets = {
      {"StoredDocument", fuzz_inputs::StoredDocument},
      {"Export", fuzz_inputs::Export},
      {"DefaultImport", fuzz_inputs::DefaultImport},
      {"JsonDuplicateKeys", json_duplicate_keys_checks::Check}};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.first);
    EXPECT_GT(Replay({SharedCorpusFolder()}, target.second), 0u);
  }
}

TEST(FuzzReplay, AlarmTypeFiles) {
  EXPECT_GT(Replay({kFuzz + "/seeds/alarm-types", kFuzz + "/regressions/AlarmTypeFileFuzzer"},
                   fuzz_inputs::AlarmTypeFile),
            0u);
}

}  // namespace
