// The shared corpus of texts written by others lies beside the clone, not in
// it: a test that replays it is skipped, naming the missing folder, when a
// plain clone has nothing beside it, and fails instead where
// LC_REQUIRE_CORPORA=1 says the corpus must be there (as in CI).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

// The folder of the JSON parsing suite, as the build was configured.
inline std::string SharedCorpusFolder() { return LC_CORPUS_DIR; }

inline bool SharedCorpusRequired() {
  const char* required = std::getenv("LC_REQUIRE_CORPORA");
  return required != nullptr && std::strcmp(required, "1") == 0;
}

inline bool SharedCorpusPresent() {
  boost::system::error_code error;
  return boost::filesystem::is_directory(SharedCorpusFolder(), error);
}

// In a test body: returns from it, skipped or failed, when the corpus is missing.
#define LC_NEED_SHARED_CORPUS()                                                              \
  do {                                                                                       \
    if (!SharedCorpusPresent()) {                                                            \
      if (SharedCorpusRequired()) {                                                          \
        FAIL() << "shared corpus folder missing: " << SharedCorpusFolder()                   \
               << " (LC_REQUIRE_CORPORA=1 requires it)";                                     \
      }                                                                                      \
      GTEST_SKIP() << "shared corpus folder missing: " << SharedCorpusFolder();              \
    }                                                                                        \
  } while (false)
