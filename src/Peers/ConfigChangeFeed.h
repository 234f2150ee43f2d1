// Tells a host that the settings document of one user has been stored again
// by any connection (another process, another workstation), so that it can
// take the change in by loading again with LoadLocalConfig(true), as a
// client that reloads live does; its observers then hear exactly the kinds
// whose fields differ. One implementation per database peer
// (PostgresChangeFeed, SqliteChangeFeed). Owned by the host and used from
// one thread; Interrupt may be called from any thread or a signal handler.
//
// A feed that loses its server (a restart, a failover, a session ended by
// an administrator, a dropped network) connects again by itself in the
// following Waits, first 0.1 s after the loss and then ever later, doubling
// up to every 5 s, for as long as it takes. The host hears Lost once, then
// Back once it watches again: it then loads once, which takes in whatever
// was stored while the feed was away (observers hear only what differs, so
// nothing is told twice). Only a fault that waiting cannot mend answers
// Failed.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <chrono>
#include <string>

namespace LocalDBLogical {

class ORQ_PEERS_API ConfigChangeFeed {
 public:
  enum class Wake { Changed, TimedOut, Interrupted, Failed, Lost, Back };

  // The wait before the first attempt to connect again, and the longest
  // between two attempts.
  static constexpr int kFirstRetryMs = 100;
  static constexpr int kLongestRetryMs = 5000;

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
  // left for the caller to read; this holds while the feed is away too.
  // Lost, with LastError "lost the connection to SERVER (REASON)", when the
  // connection went away; the feed then connects again in this and the
  // following calls (which answer TimedOut or Interrupted meanwhile) and
  // answers Back once it watches again. Failed, with LastError, when the
  // database can no longer be watched and connecting again cannot mend it
  // (credentials refused, the database or its tables gone, a schema newer
  // than the peer knows): the feed must then be opened again.
  Wake Wait(int timeoutMs, int interruptDescriptor = -1);
  // Makes the current or the next Wait answer Interrupted. Async-signal-safe.
  void Interrupt();

  const std::string& LastError() const;
  // What the feed watches, as the peer names it in messages (a server
  // never with its password, a file by its path).
  virtual std::string ServerText() const = 0;

 protected:
  // How a step of the feed ended.
  enum class Step {
    Done,     // taken in (Poll), or watching again (Reconnect)
    Pending,  // Reconnect waits for Descriptor(), as it said
    Lost,     // the connection is gone; trying again later may mend it
    Broken    // nothing will mend it
  };

  // Takes in what has arrived; `changed` set when the watched key was
  // stored since the previous call. Lost or Broken after SetError.
  virtual Step Poll(bool& changed) = 0;
  // A descriptor that becomes readable when something arrives (or, while
  // Reconnect is pending, ready as it asked), or -1.
  virtual int Descriptor() const = 0;
  // How often Poll must run when nothing wakes the feed; -1: only when
  // Descriptor is readable.
  virtual int PollIntervalMs() const = 0;
  // The next step of connecting again and watching the key, starting an
  // attempt when none is under way; never waits. Pending sets `events`
  // (POLLIN or POLLOUT) for Descriptor() and `waitMs`, how long the attempt
  // may still wait. Lost (the attempt failed, a later one may succeed) and
  // Broken after SetError. A feed whose Poll never answers Lost need not
  // override it.
  virtual Step Reconnect(short& events, int& waitMs);
  void SetError(const std::string& message);
  // Forgets an outage, for a feed opened again.
  void ResetConnectionState();

 private:
  enum class State { Watching, Away, Connecting, Broken };
  using Clock = std::chrono::steady_clock;

  // What Wait answers for a Poll that found the connection gone or broken.
  Wake Fault(Step step);

  int m_wake[2];
  std::string m_lastError;
  State m_state;
  int m_retryMs;
  Clock::time_point m_nextAttempt;
};

}  // namespace LocalDBLogical
