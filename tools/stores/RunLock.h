// The run's lock of a SQLite database (see SettingsStore::BeginRun): keeps
// other runs of the tool on the same database out while this one loads,
// changes and saves a user's settings, so that changes made by runs at the
// same time all survive instead of the last save winning. An exclusive
// advisory lock on a file beside the database's real file ("DB.lock", links
// resolved, so that every name of one database shares the lock), held for
// the object's life.
#pragma once

#include <string>

class RunLock {
 public:
  // Waits up to `timeoutMs` for the lock, saying on standard error once a
  // second has passed that it waits. Throws ToolError (failed) when the lock
  // file cannot be opened or the lock does not come in time, and
  // ToolError::Interrupted for a termination signal while it waits.
  RunLock(const std::string& databasePath, int timeoutMs);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // The lock file of the database at `databasePath`.
  static std::string PathFor(const std::string& databasePath);

 private:
  void Wait(const std::string& databasePath, int timeoutMs);

  int m_fd;
};
