// The change feed of the PostgreSQL peer: a connection LISTENs on the
// watched key's channel (see PostgresNames), to which every store of
// PostgresConfigTable sends a notice in its own transaction, and checks the
// notices' digest. A notice arrives once the store has committed, from any
// workstation. When the connection goes (see ConfigChangeFeed), the feed
// connects again without blocking, so that Interrupt still ends a Wait; once
// connected it checks that the database still holds settings tables it
// knows and LISTENs again. Owned by the host.
//
// The connection is either the feed's own, or the one of the settings table
// that the host reads and stores through, so that a workstation process
// keeps one backend of the server busy, not two. Shared, the feed and the
// table take turns on the table's thread: notices that the table's
// statements read meanwhile wait in libpq and are taken at the next Wait;
// a connection the table makes again (after a restart of the server) is
// watched again at the next Wait, which answers Changed, since a store may
// have gone unheard in between; one the feed makes again is the table's
// from then on.
#pragma once

#include "PeersExport.h"

#include <chrono>
#include <memory>
#include <string>

#include "ConfigChangeFeed.h"

namespace LocalDBLogical {

class PostgresConfigTable;
class PostgresConnection;

class ORQ_POSTGRES_PEERS_API PostgresChangeFeed final : public ConfigChangeFeed {
 public:
  PostgresChangeFeed();
  ~PostgresChangeFeed() override;

  // Connects to the database of `uri` on a connection of the feed's own;
  // false with LastError naming the server and the reason. A server that
  // cannot be reached (see PostgresConnection::Unreachable) is no failure:
  // the feed starts away, its first Wait answers Lost with that reason, and
  // it connects as it does again after a loss, Watch taking effect then.
  bool Open(const std::string& uri);
  // Shares the connection of `table`, which must have been opened (it may
  // have failed to connect: the feed then starts away, as above) and must
  // outlive the feed. Watch and Wait are then called on the table's thread
  // and outside its transactions (BeginRun to CommitRun or EndRun),
  // whose rollback would undo a LISTEN. The LISTEN lasts as long as the
  // connection: a host drops the feed together with the table, or the
  // notices of the key pile up in libpq. False, with LastError, when the
  // table was never opened.
  bool Open(PostgresConfigTable& table);
  // Ends the connecting and the statements of Open and Watch at once when
  // `descriptor` is readable (see PostgresConnection::SetInterruptDescriptor);
  // Wait takes its own. Shared, this is the table's descriptor as well.
  void SetInterruptDescriptor(int descriptor);
  // Watching another key stops listening to the one watched before.
  bool Watch(const LocalConfigKey& key) override;
  std::string ServerText() const override;

 protected:
  Step Poll(bool& changed) override;
  int Descriptor() const override;
  int PollIntervalMs() const override;
  Step Reconnect(short& events, int& waitMs) override;

 private:
  // Watching again on a new connection: the tables are checked and the
  // key's channel listened to.
  Step Rewatch();
  // The watched key's digest and channel from the server, and the LISTEN.
  bool WatchKey();
  // "lost the connection to SERVER (REASON)".
  std::string LostText() const;
  // Forgets a previous Open.
  void Reset();

  // Held apart, so that the connection's class stays the peer's own.
  std::unique_ptr<PostgresConnection> m_own;
  // m_own, or the table's.
  PostgresConnection* m_connection;
  std::string m_prefix;   // "DIGEST " of the watched key
  std::string m_channel;  // its channel, as notices name it
  // The connection (its Generation) on which the channel is listened to.
  unsigned long long m_generation = 0;
  // The server as last named while connected, for the messages of a
  // shared connection that its table has closed.
  std::string m_server;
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
