/*
 * Builds a throwaway store around the plugin and cleans it up again. The constructor makes a
 * scratch directory, remembers the alarm type files' contents in memory, points the process-wide
 * log and data directory at scratch use, logs the user in and only then loads the plugin. Load and
 * Save then pass documents through m_database's table under m_key, the same key for both. The
 * process-wide settings are not put back, so they last as long as the process.
 */
#include "ScratchStore.h"

#include <host/Host.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "SampleAlarmTypeFiles.h"
#include "ToolError.h"

namespace fs = std::filesystem;

namespace {

const char* const kAlarmTypeFiles[] = {"AlarmTypeInfo.xml", "AlarmTypeInfo_en.xml",
                                       "AlarmTypeInfo_zh.xml"};

// A new directory for the scratch files. A memory file system serves best
// where there is one: the plugin syncs every alarm type file it replaces,
// and a check loads a document many times over.
std::string MakeScratchDirectory() {
  std::error_code error;
  std::vector<fs::path> places;
  // The error-code overload makes a missing /dev/shm plain false instead of an exception; the
  // ordinary temporary directory is then the only candidate.
  if (fs::is_directory("/dev/shm", error)) places.push_back("/dev/shm");
  const fs::path temporary = fs::temp_directory_path(error);
  if (!error) places.push_back(temporary);
  for (const fs::path& place : places) {
    std::string pattern = (place / "localconfig-scratch-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in pattern, so pattern is the real path
    // afterwards. On failure the loop goes on to the next place.
    if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  throw ToolError::Failed(std::string("cannot make a scratch directory: ") + std::strerror(errno));
}

// An empty file counts as read: inserting nothing sets the fail bit on bytes, not on in, so
// content becomes empty and the result is true.
bool ReadWhole(const fs::path& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  content = bytes.str();
  return !in.bad();
}

}  // namespace

ScratchStore::ScratchStore(const std::string& pluginPath, const std::string& dataDir,
                           const LocalDBLogical::LocalConfigKey& key)
    : m_dataDir(dataDir), m_key(key) {
  m_scratchDir = MakeScratchDirectory();
  for (const char* name : kAlarmTypeFiles) {
    std::string content;
    if (ReadWhole(fs::path(dataDir) / name, content)) m_alarmTypeFiles[name] = content;
  }
  // A data directory without them gets the sample files before the plugin
  // first loads there; the scratch store reads as that plugin would.
  if (m_alarmTypeFiles.count("AlarmTypeInfo.xml") == 0) {
    // Samples fill gaps only. With just AlarmTypeInfo_en.xml in the data directory, that copy
    // stays and the other sample names are added beside it.
    for (const SampleFile& sample : SampleAlarmTypeFiles()) {
      if (m_alarmTypeFiles.count(sample.name) == 0) m_alarmTypeFiles[sample.name] = sample.content;
    }
  }
  // Nothing the plugin logs about scratch documents concerns the user.
  PrintLog::instance()->SetSink([](const PrintLog::Record&) {});
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(m_scratchDir);
  m_users.Login(key.first, key.second);
  // The destructor does not run for a constructor that throws, so the directory has to be removed
  // here when the plugin fails to load.
  try {
    m_host.reset(new PluginHost(pluginPath, {&m_users, &m_database}));
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(m_scratchDir, ignored);
    throw;
  }
}

ScratchStore::~ScratchStore() {
  // The plugin host goes first, while the directory it was pointed at still exists.
  m_host.reset();
  std::error_code ignored;
  fs::remove_all(m_scratchDir, ignored);
}

void ScratchStore::PutAlarmTypeFiles() const {
  for (const auto& file : m_alarmTypeFiles) {
    const fs::path path = fs::path(m_scratchDir) / file.first;
    std::error_code ignored;
    if (!m_alarmTypeFilesPresent) {
      // A file that is already absent is no failure here.
      fs::remove(path, ignored);
      continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file.second;
    // Closing flushes the stream, so the check below also catches a write error that shows up only
    // then, such as a full disk.
    out.close();
    if (!out) throw ToolError::Failed("cannot write the scratch file '" + path.string() + "'");
  }
}

void ScratchStore::SetAlarmTypeFilesPresent(bool present) { m_alarmTypeFilesPresent = present; }

std::int32_t ScratchStore::Load(const std::string& text) {
  PutAlarmTypeFiles();
  // Written straight into the table, replacing what an earlier Load or the plugin's own save left
  // under this key.
  m_database.table.documents[m_key] = text;
  return Service().LoadLocalConfig(true);
}

std::string ScratchStore::Save() {
  if (Service().SaveLocalConfig() != 1) {
    throw ToolError::Failed("the plugin stored nothing in the scratch store");
  }
  return m_database.table.Document(m_key);
}

LocalConfigLogical::ILocalConfig& ScratchStore::Service() { return m_host->Service(); }

// Only a whole leading directory name is swapped. With scratch directory /tmp/s and data directory
// /data, "/tmp/s/x" becomes "/data/x" and "/tmp/s" becomes "/data", while "/tmp/s2/x" comes back
// unchanged.
std::string ScratchStore::RealPath(const std::string& text) const {
  if (text.compare(0, m_scratchDir.size(), m_scratchDir) != 0) return text;
  const std::string rest = text.substr(m_scratchDir.size());
  if (!rest.empty() && rest[0] != '/') return text;
  return m_dataDir + rest;
}

// The separator must follow the prefix: for data directory /data, "/data/rec" passes, while
// "/data" itself and "/database" do not.
bool ScratchStore::IsFallbackPath(const std::string& text) const {
  return text.size() > m_dataDir.size() && text.compare(0, m_dataDir.size(), m_dataDir) == 0 &&
         text[m_dataDir.size()] == '/';
}
