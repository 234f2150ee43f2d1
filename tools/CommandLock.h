// Keeps other runs of the tool on the same database out while this one loads,
// changes and saves a user's settings, so that changes made by runs at the
// same time all survive instead of the last save winning. An exclusive
// advisory lock on a file beside the database ("DB.lock"), held for the
// object's life.
#pragma once

#include <string>

class CommandLock {
 public:
  // Waits up to `timeoutMs` for the lock; throws ToolError (failed) when the
  // lock file cannot be opened or the lock does not come in time.
  CommandLock(const std::string& databasePath, int timeoutMs);
  ~CommandLock();
  CommandLock(const CommandLock&) = delete;
  CommandLock& operator=(const CommandLock&) = delete;

 private:
  int m_fd;
};
