#include "PostgresChangeFeed.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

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

}  // namespace

PostgresChangeFeed::PostgresChangeFeed() : m_connecting(false) {}

PostgresChangeFeed::~PostgresChangeFeed() = default;

bool PostgresChangeFeed::Open(const std::string& uri) {
  m_prefix.clear();
  m_hasKey = false;
  m_startedAway = false;
  m_connecting = false;
  ResetConnectionState();
  if (m_connection.Open(uri)) return true;
  SetError(m_connection.LastError());
  if (!m_connection.Unreachable()) return false;
  m_startedAway = true;
  m_awayReason = m_connection.LastError();
  return true;
}

void PostgresChangeFeed::SetInterruptDescriptor(int descriptor) {
  m_connection.SetInterruptDescriptor(descriptor);
}

bool PostgresChangeFeed::Watch(const LocalConfigKey& key) {
  m_key = key;
  m_hasKey = true;
  if (m_startedAway) return true;
  return WatchKey();
}

bool PostgresChangeFeed::WatchKey() {
  const LocalConfigKey& key = m_key;
  const std::string digestSql = std::string("SELECT ") + PostgresNames::kKeyDigest;
  const PostgresConnection::Result digest =
      m_connection.Execute(kWatching, digestSql.c_str(), {&key.first, &key.second});
  const std::string listen = std::string("LISTEN ") + PostgresNames::kChannel;
  if (!digest || !m_connection.Execute(kWatching, listen.c_str())) {
    SetError(m_connection.LastError());
    return false;
  }
  m_prefix = PostgresConnection::Value(digest, 0, 0) + " ";
  return true;
}

std::string PostgresChangeFeed::ServerText() const { return m_connection.ServerText(); }

ConfigChangeFeed::Step PostgresChangeFeed::Poll(bool& changed) {
  changed = false;
  if (m_startedAway) {
    m_startedAway = false;
    SetError(m_awayReason);
    return Step::Lost;
  }
  if (!m_connection.ConsumeInput()) {
    SetError("lost the connection to " + m_connection.ServerText() + " (" +
             m_connection.FailureReason() + ")");
    return Step::Lost;
  }
  PGconn* conn = m_connection.Handle();
  while (PGnotify* notice = PQnotifies(conn)) {
    if (!m_prefix.empty() && std::strcmp(notice->relname, PostgresNames::kChannel) == 0 &&
        std::strncmp(notice->extra, m_prefix.c_str(), m_prefix.size()) == 0) {
      changed = true;
    }
    PQfreemem(notice);
  }
  return Step::Done;
}

int PostgresChangeFeed::Descriptor() const {
  return m_connection.Handle() ? PQsocket(m_connection.Handle()) : -1;
}

int PostgresChangeFeed::PollIntervalMs() const { return -1; }

ConfigChangeFeed::Step PostgresChangeFeed::Reconnect(short& events, int& waitMs) {
  using Clock = std::chrono::steady_clock;
  PostgresConnection::Connecting state;
  if (!m_connecting) {
    state = m_connection.StartConnect();
    m_connecting = true;
    m_attemptDeadline =
        Clock::now() + std::chrono::seconds(m_connection.ConnectTimeoutSeconds());
  } else {
    state = m_connection.ContinueConnect();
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
    SetError("cannot connect again to " + m_connection.ServerText() +
             ": no answer within the connect timeout");
    m_connection.Close();
    return Step::Lost;
  }
  m_connecting = false;
  if (state == PostgresConnection::Connecting::Failed) {
    SetError(m_connection.LastError());
    return m_connection.RefusedForGood() ? Step::Broken : Step::Lost;
  }
  return Rewatch();
}

ConfigChangeFeed::Step PostgresChangeFeed::Rewatch() {
  // On a connection just made, these answer at once; the notice of a
  // store committed after the LISTEN is not missed, and one committed
  // before it is what the host's load after Back takes in.
  const std::string listen = std::string("LISTEN ") + PostgresNames::kChannel;
  if (PostgresSchema::Readable(m_connection) &&
      (m_prefix.empty() && m_hasKey ? WatchKey()
                                    : static_cast<bool>(m_connection.Execute(kWatching,
                                                                             listen.c_str())))) {
    return Step::Done;
  }
  SetError(m_connection.LastError());
  // A database without the tables, or of a newer schema, is the peer's own
  // refusal (no code) on a connection that still works.
  if (!m_connection.IsOpen() || PassingRefusal(m_connection.LastSqlState())) return Step::Lost;
  return Step::Broken;
}

}  // namespace LocalDBLogical
