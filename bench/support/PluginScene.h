// The scene of the load and save benchmarks: a data directory with alarm
// type files of 200 types, the plugin holding a full configuration (every
// section away from its defaults, 64 map-flash entries), and the document
// the plugin stores for it. Built once per process, since the plugin object
// is one per process.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/Documents.h"
#include "support/PluginDriver.h"

namespace bench {

class PluginScene {
 public:
  static constexpr int kAlarmTypes = 200;
  static constexpr int kCategories = 64;

  static PluginScene& Get();

  // Makes the full configuration current in every section, alarm types
  // included.
  void ApplyFullConfiguration();
  // Puts the full document into the user's row, as a login finds it.
  void StoreDocument();
  // Puts the alarm type files back as shipped, in a layout of their own
  // (their declaration names an encoding), so that the next load or save
  // finds bytes to change in every file it writes.
  void ShipAlarmTypeFiles() const;

  BenchDataDir dir;
  PluginDriver driver;
  Configuration config;
  std::string document;
  const LocalDBLogical::LocalConfigKey key{"bench", "10.0.0.1"};

 private:
  PluginScene();

  std::vector<std::pair<std::string, std::string>> m_shippedFiles;  // name, text
};

// Ends the program with `what` on standard error: a scene that is not what
// the benchmarks claim must not produce numbers.
[[noreturn]] void Fail(const std::string& what);

}  // namespace bench
