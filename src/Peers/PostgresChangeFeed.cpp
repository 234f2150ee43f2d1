#include "PostgresChangeFeed.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

#include "PostgresConfigTable.h"
#include "PostgresConnection.h"
#include "PostgresNames.h"
#include "PostgresSchema.h"

namespace LocalDBLogical {

namespace {

const char kWatching[] = "watching the settings in";

// Codes of a statement refused for a passing reason: the server shutting
// down or out of some resource, a connection fault, a statement cancelled.
bool PassingRefusal(const std::string& state) {
  return state.compare(0, 2, "08") == 0 || state.compare(0, 2, "53") == 0 ||
         state.compare(0, 2, "57") == 0 || state.compare(0, 2, "58") == 0;
}

// `name` as an identifier of a statement, double-quoted; empty when libpq
// cannot quote it.
std::string QuotedIdentifier(PGconn* conn, const std::string& name) {
  std::string quoted;
  if (char* escaped = PQescapeIdentifier(conn, name.c_str(), name.size())) {
    quoted = escaped;
    PQfreemem(escaped);
  }
  return quoted;
}

}  // namespace

PostgresChangeFeed::PostgresChangeFeed()
    : m_own(new PostgresConnection), m_connection(m_own.get()), m_connecting(false) {}

PostgresChangeFeed::~PostgresChangeFeed() = default;

void PostgresChangeFeed::Reset() {
  m_prefix.clear();
  m_channel.clear();
  m_server.clear();
  m_generation = 0;
  m_hasKey = false;
  m_startedAway = false;
  m_connecting = false;
  ResetConnectionState();
}

bool PostgresChangeFeed::Open(const std::string& uri) {
  Reset();
  m_connection = m_own.get();
  if (m_own->Open(uri)) {
    m_generation = m_own->Generation();
    return true;
  }
  SetError(m_own->LastError());
  if (!m_own->Unreachable()) return false;
  m_startedAway = true;
  m_awayReason = m_own->LastError();
  return true;
}

bool PostgresChangeFeed::Open(PostgresConfigTable& table) {
  Reset();
  m_own->Close();
  m_connection = &table.Connection();
  if (m_connection->Target().Uri().empty()) {
    SetError("watching the settings failed: the settings table was never opened");
    return false;
  }
  if (m_connection->IsOpen()) {
    m_generation = m_connection->Generation();
    m_server = m_connection->ServerText();
    return true;
  }
  // The table could not connect (the server away): the feed connects for
  // both once the server answers.
  m_startedAway = true;
  m_awayReason = m_connection->LastError().empty() ? LostText() : m_connection->LastError();
  return true;
}

void PostgresChangeFeed::SetInterruptDescriptor(int descriptor) {
  m_connection->SetInterruptDescriptor(descriptor);
}

bool PostgresChangeFeed::Watch(const LocalConfigKey& key) {
  PostgresConnection& connection = *m_connection;
  if (!m_channel.empty() && connection.IsOpen() && connection.Generation() == m_generation) {
    const std::string quoted = QuotedIdentifier(connection.Handle(), m_channel);
    if (quoted.empty() || !connection.ExecuteScript(kWatching, "UNLISTEN " + quoted)) {
      SetError(quoted.empty() ? "watching the settings failed: cannot quote the channel's name"
                              : connection.LastError());
      return false;
    }
  }
  m_key = key;
  m_hasKey = true;
  m_prefix.clear();
  m_channel.clear();
  if (m_startedAway) return true;
  return WatchKey();
}

bool PostgresChangeFeed::WatchKey() {
  PostgresConnection& connection = *m_connection;
  const LocalConfigKey& key = m_key;
  const std::string sql =
      std::string("SELECT ") + PostgresNames::KeyDigestSql() + ", " + PostgresNames::KeyChannelSql();
  const PostgresConnection::Result names =
      connection.Execute(kWatching, sql.c_str(), {&key.first, &key.second});
  if (!names) {
    SetError(connection.LastError());
    return false;
  }
  const std::string channel = PostgresConnection::Value(names, 0, 1);
  // The channel is an identifier: quoted, whatever the server answered.
  const std::string quoted = QuotedIdentifier(connection.Handle(), channel);
  if (channel.empty() || quoted.empty()) {
    SetError(std::string(kWatching) + " " + connection.ServerText() +
             " failed: the key's channel cannot be named");
    return false;
  }
  if (!connection.ExecuteScript(kWatching, "LISTEN " + quoted)) {
    SetError(connection.LastError());
    return false;
  }
  // The LISTEN holds this session for this client.
  connection.KeepStatements();
  m_prefix = PostgresConnection::Value(names, 0, 0) + " ";
  m_channel = channel;
  m_generation = connection.Generation();
  m_server = connection.ServerText();
  return true;
}

std::string PostgresChangeFeed::ServerText() const {
  // A shared connection that its table closed names the server no more.
  if (m_connection->Handle() == nullptr && !m_server.empty()) return m_server;
  return m_connection->ServerText();
}

std::string PostgresChangeFeed::LostText() const {
  const PostgresConnection& connection = *m_connection;
  return "lost the connection to " + ServerText() + " (" +
         (connection.Handle() ? connection.FailureReason()
                              : std::string("the connection was closed")) +
         ")";
}

ConfigChangeFeed::Step PostgresChangeFeed::Poll(bool& changed) {
  changed = false;
  if (m_startedAway) {
    m_startedAway = false;
    SetError(m_awayReason);
    return Step::Lost;
  }
  PostgresConnection& connection = *m_connection;
  if (!connection.IsOpen()) {
    SetError(LostText());
    return Step::Lost;
  }
  if (connection.Generation() != m_generation) {
    // The table connected again: the LISTEN went with the old session, and
    // a store may have committed before the new one listens.
    const Step step = Rewatch();
    if (step != Step::Done) return step;
    changed = m_hasKey;
  }
  if (!connection.ConsumeInput()) {
    SetError(LostText());
    return Step::Lost;
  }
  // Also the notices that the table's statements read in meanwhile, which
  // libpq holds without the socket becoming readable again.
  PGconn* conn = connection.Handle();
  while (PGnotify* notice = PQnotifies(conn)) {
    if (!m_prefix.empty() && m_channel == notice->relname &&
        std::strncmp(notice->extra, m_prefix.c_str(), m_prefix.size()) == 0) {
      changed = true;
    }
    PQfreemem(notice);
  }
  m_server = connection.ServerText();
  return Step::Done;
}

int PostgresChangeFeed::Descriptor() const {
  return m_connection->Handle() ? PQsocket(m_connection->Handle()) : -1;
}

int PostgresChangeFeed::PollIntervalMs() const { return -1; }

ConfigChangeFeed::Step PostgresChangeFeed::Reconnect(short& events, int& waitMs) {
  using Clock = std::chrono::steady_clock;
  PostgresConnection& connection = *m_connection;
  // The table sharing the connection made it again meanwhile (it ran a
  // statement): watching on it is all that is left.
  if (connection.IsOpen()) {
    m_connecting = false;
    return Rewatch();
  }
  PostgresConnection::Connecting state;
  if (!m_connecting) {
    state = connection.StartConnect();
    m_connecting = true;
    m_attemptDeadline = Clock::now() + std::chrono::seconds(connection.ConnectTimeoutSeconds());
  } else {
    state = connection.ContinueConnect();
  }
  if (state == PostgresConnection::Connecting::Reading ||
      state == PostgresConnection::Connecting::Writing) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_attemptDeadline -
                                                                            Clock::now());
    if (left.count() > 0) {
      events = state == PostgresConnection::Connecting::Reading ? POLLIN : POLLOUT;
      waitMs = static_cast<int>(left.count());
      return Step::Pending;
    }
    m_connecting = false;
    SetError("cannot connect again to " + ServerText() +
             ": no answer within the connect timeout");
    // A shared attempt is left for the next one (or the table's next
    // statement) to replace, so that the table still counts as open.
    if (m_connection == m_own.get()) m_own->Close();
    return Step::Lost;
  }
  m_connecting = false;
  if (state == PostgresConnection::Connecting::Failed) {
    SetError(connection.LastError());
    return connection.RefusedForGood() ? Step::Broken : Step::Lost;
  }
  return Rewatch();
}

ConfigChangeFeed::Step PostgresChangeFeed::Rewatch() {
  // On a connection just made, these answer at once; the notice of a
  // store committed after the LISTEN is not missed, and one committed
  // before it is what the host's load after Back (or Changed) takes in.
  PostgresConnection& connection = *m_connection;
  bool watching = PostgresSchema::Readable(connection);
  if (watching && m_hasKey) {
    watching = WatchKey();
  } else if (watching) {
    m_generation = connection.Generation();
    m_server = connection.ServerText();
  }
  if (watching) return Step::Done;
  SetError(connection.LastError());
  // A database without the tables, or of a newer schema, is the peer's own
  // refusal (no code) on a connection that still works.
  if (!connection.IsOpen() || PassingRefusal(connection.LastSqlState())) return Step::Lost;
  return Step::Broken;
}

}  // namespace LocalDBLogical
