// The local data directory of a run: where the alarm type files, the fallback
// record and picture folders and, by default, the database and the log live.
#pragma once

#include <string>

class DataDirectory {
 public:
  // `given` empty: $XDG_DATA_HOME/localconfig, else ~/.local/share/localconfig.
  // The path is made absolute, without a trailing separator.
  static std::string Resolve(const std::string& given);
  // Creates the directory (and its parents) when missing, with the
  // "Record" and "Picture" folders that the plugin falls back to for the
  // file storage paths, and installs the sample alarm type files when it has
  // no AlarmTypeInfo.xml. Throws ToolError (failed) when any of it cannot be
  // done.
  static void Prepare(const std::string& path);
};
