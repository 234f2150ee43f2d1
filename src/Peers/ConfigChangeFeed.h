// Tells a host that the settings document of one user has been stored again
// by any connection (another process, another workstation), so that it can
// take the change in by loading again with LoadLocalConfig(true), as a
// client that reloads live does; its observers then hear exactly the kinds
// whose fields differ. One implementation per database peer
// (PostgresChangeFeed, SqliteChangeFeed). Owned by the host and used from
// one thread; Interrupt may be called from any thread or a signal handler.
#pragma once

#include <host/LocalDBManager.h>

#include <string>

namespace LocalDBLogical {

class ConfigChangeFeed {
 public:
  enum class Wake { Changed, TimedOut, Interrupted, Failed };

  ConfigChangeFeed();
  virtual ~ConfigChangeFeed();
  ConfigChangeFeed(const ConfigChangeFeed&) = delete;
  ConfigChangeFeed& operator=(const ConfigChangeFeed&) = delete;

  // Starts watching the key: every store of its document from now on is
  // reported. False with LastError when the feed cannot watch.
  virtual bool Watch(const LocalConfigKey& key) = 0;

  // Waits up to `timeoutMs` (-1: without limit) for a store of the watched
  // key since the previous call; any number of stores answer one Changed.
  // Interrupted when Interrupt was called since the previous call, or when
  // `interruptDescriptor` (say a signalfd; -1: none) is readable, which is
  // left for the caller to read; Failed, with LastError, when the database
  // can no longer be watched (the server went away): the feed must then be
  // opened again.
  Wake Wait(int timeoutMs, int interruptDescriptor = -1);
  // Makes the current or the next Wait answer Interrupted. Async-signal-safe.
  void Interrupt();

  const std::string& LastError() const;

 protected:
  // Takes in what has arrived; `changed` set when the watched key was
  // stored since the previous call. False, after SetError, on failure.
  virtual bool Poll(bool& changed) = 0;
  // A descriptor that becomes readable when something arrives, or -1.
  virtual int Descriptor() const = 0;
  // How often Poll must run when nothing wakes the feed; -1: only when
  // Descriptor is readable.
  virtual int PollIntervalMs() const = 0;
  void SetError(const std::string& message);

 private:
  int m_wake[2];
  std::string m_lastError;
};

}  // namespace LocalDBLogical
