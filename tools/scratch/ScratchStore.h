// A settings store of the tool's own, for learning how the plugin reads and
// writes a document without touching the user's: the plugin loaded in this
// process on an in-memory document table and a scratch data directory that
// holds copies of the real data directory's alarm type files, or of the
// sample files that the tool would install there (put back before every
// load, so that each load starts from the user's files). The plugin's
// log goes nowhere meanwhile. The plugin object is one per process, so a
// process that holds a ScratchStore hosts no plugin for the user's own store:
// ScratchProcess gives it a process of its own.
#pragma once

#include <SingleUserManager.h>
#include <host/LocalDBManager.h>
#include <local_config/ILocalConfig.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "PluginHost.h"
#include "ScratchDatabase.h"

class ScratchStore {
 public:
  // Throws ToolError (failed) when the scratch directory or the plugin
  // cannot be had.
  ScratchStore(const std::string& pluginPath, const std::string& dataDir,
               const LocalDBLogical::LocalConfigKey& key);
  ~ScratchStore();
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;

  // Stores `text` as the user's document and loads it as after a login:
  // 1 loaded, 0 replaced by the defaults (stored at once), -1 cannot load.
  std::int32_t Load(const std::string& text);
  // Saves the current records; the text the store wrote. Throws ToolError
  // when the plugin stores nothing.
  std::string Save();
  LocalConfigLogical::ILocalConfig& Service();
  // Takes the alarm type files out of the scratch directory, or puts them
  // back, so that a caller can tell what a load takes from them.
  void SetAlarmTypeFilesPresent(bool present);
  // `text` with the scratch directory at its start standing for the real
  // data directory, as the plugin would have written it there.
  std::string RealPath(const std::string& text) const;
  // Whether `text` (a real path) names the place the plugin falls back to
  // for a storage path it cannot use: a folder of the real data directory.
  bool IsFallbackPath(const std::string& text) const;
  const std::string& DataDir() const { return m_dataDir; }

 private:
  void PutAlarmTypeFiles() const;

  std::string m_dataDir;
  std::string m_scratchDir;
  LocalDBLogical::LocalConfigKey m_key;
  std::map<std::string, std::string> m_alarmTypeFiles;  // name to content
  bool m_alarmTypeFilesPresent = true;
  UserLogical::SingleUserManager m_users;
  ScratchDatabase m_database;
  std::unique_ptr<PluginHost> m_host;
};
