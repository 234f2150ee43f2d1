// The change feed of the PostgreSQL peer: a connection of its own LISTENs on
// the channel to which every store of PostgresConfigTable sends a notice in
// its own transaction, and picks out the notices of the watched key by its
// digest. A notice arrives once the store has committed, from any
// workstation. When the connection goes (see ConfigChangeFeed), the feed
// connects again without blocking, so that Interrupt still ends a Wait; once
// connected it checks that the database still holds settings tables it
// knows and LISTENs again. Owned by the host.
#pragma once

#include <chrono>
#include <string>

#include "ConfigChangeFeed.h"
#include "PostgresConnection.h"

namespace LocalDBLogical {

class PostgresChangeFeed final : public ConfigChangeFeed {
 public:
  PostgresChangeFeed();
  ~PostgresChangeFeed() override;

  // Connects to the database of `uri`; false with LastError naming the
  // server and the reason. A server that cannot be reached (see
  // PostgresConnection::Unreachable) is no failure: the feed starts away,
  // its first Wait answers Lost with that reason, and it connects as it
  // does again after a loss, Watch taking effect then.
  bool Open(const std::string& uri);
  // Ends the connecting and the statements of Open and Watch at once when
  // `descriptor` is readable (see PostgresConnection::SetInterruptDescriptor);
  // Wait takes its own.
  void SetInterruptDescriptor(int descriptor);
  bool Watch(const LocalConfigKey& key) override;
  std::string ServerText() const override;

 protected:
  Step Poll(bool& changed) override;
  int Descriptor() const override;
  int PollIntervalMs() const override;
  Step Reconnect(short& events, int& waitMs) override;

 private:
  // Watching again on a new connection: the tables are checked and the
  // channel listened to.
  Step Rewatch();
  // The watched key's digest from the server, and the LISTEN.
  bool WatchKey();

  PostgresConnection m_connection;
  std::string m_prefix;  // "DIGEST " of the watched key
  // Watch was asked while away: the key whose digest Rewatch takes.
  bool m_hasKey = false;
  LocalConfigKey m_key;
  // Opened while the server could not be reached; the first Poll tells.
  bool m_startedAway = false;
  std::string m_awayReason;
  bool m_connecting;
  std::chrono::steady_clock::time_point m_attemptDeadline;
};

}  // namespace LocalDBLogical
