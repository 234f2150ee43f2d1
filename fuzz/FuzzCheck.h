// The check of the fuzz targets that share their checks with an ordinary
// test, which replays the kept inputs (see the *Checks.h headers): a check
// that fails ends the run the way a sanitizer does, so that libFuzzer keeps
// the input, and the replaying test ends with it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void FuzzCheck(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
