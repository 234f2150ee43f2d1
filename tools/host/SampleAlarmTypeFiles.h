// The sample alarm type files that the tool puts into a data directory that
// has none: a small set of alarm categories and types of our own making.
#pragma once

#include <string>
#include <vector>

struct SampleFile {
  const char* name;
  std::string content;
};

const std::vector<SampleFile>& SampleAlarmTypeFiles();
