// What the benchmarks feed the plugin: a data directory of their own, alarm
// type files of a chosen size, a configuration with every section away from
// its defaults, and the JSON document of that configuration built directly
// with JsonCpp, as the baseline of the plugin's writer.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include <local_config/LocalConfig.h>

namespace bench {

// A fresh local data directory, set as the data centre's, removed with its
// content at the end. It lies on a memory file system when the machine has
// one, so that the disk's flush latency does not swamp what is measured.
class BenchDataDir {
 public:
  BenchDataDir();
  ~BenchDataDir();
  BenchDataDir(const BenchDataDir&) = delete;
  BenchDataDir& operator=(const BenchDataDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  void Write(const std::string& name, const std::string& content) const;
  std::size_t SizeOf(const std::string& name) const;

 private:
  std::string m_path;
};

// An alarm type file with `types` Type elements and `categories` Category
// elements, in the layout the plugin itself writes but for the declaration,
// which names the encoding: the plugin's first save of the file rewrites it
// without. `language` tells the variants' names apart.
std::string AlarmTypeFileText(int types, int categories, const char* language);
// "AlarmTypeInfo.xml" and its two language variants: name and text of each.
std::vector<std::pair<std::string, std::string>> AlarmTypeFiles(int types, int categories);
// Writes those three files into `dir`.
void WriteAlarmTypeFiles(const BenchDataDir& dir, int types, int categories);

// Every section's record, each with values away from the built-in defaults.
struct Configuration {
  LocalConfigLogical::GeneralConfigInfo general;
  LocalConfigLogical::VideoConfigInfo video;
  LocalConfigLogical::FileStorageInfo files;
  LocalConfigLogical::AlarmLinkInfo alarm;
  LocalConfigLogical::KeyConfigInfo key;
  LocalConfigLogical::TvWallConfigInfo tvWall;
};

// A full configuration: recording and picture directories that exist under
// `dir` and `categories` map-flash entries. The alarm types are left to the
// caller, who reads them from the alarm type file as the plugin does.
Configuration FullConfiguration(const BenchDataDir& dir, int categories);

// The stored document of `config`, built member by member with JsonCpp: what
// any writer of this document has to do at the least.
Json::Value BuildDocumentDirectly(const Configuration& config);

}  // namespace bench
