#include "PostgresChangeFeed.h"

#include <libpq-fe.h>

#include <cstring>

#include "PostgresNames.h"

namespace LocalDBLogical {

PostgresChangeFeed::PostgresChangeFeed() = default;

PostgresChangeFeed::~PostgresChangeFeed() = default;

bool PostgresChangeFeed::Open(const std::string& uri) {
  m_prefix.clear();
  if (m_connection.Open(uri)) return true;
  SetError(m_connection.LastError());
  return false;
}

void PostgresChangeFeed::SetInterruptDescriptor(int descriptor) {
  m_connection.SetInterruptDescriptor(descriptor);
}

bool PostgresChangeFeed::Watch(const LocalConfigKey& key) {
  const std::string digestSql = std::string("SELECT ") + PostgresNames::kKeyDigest;
  const PostgresConnection::Result digest = m_connection.Execute(
      "watching the settings in", digestSql.c_str(), {&key.first, &key.second});
  const std::string listen = std::string("LISTEN ") + PostgresNames::kChannel;
  if (!digest || !m_connection.Execute("watching the settings in", listen.c_str())) {
    SetError(m_connection.LastError());
    return false;
  }
  m_prefix = PostgresConnection::Value(digest, 0, 0) + " ";
  return true;
}

std::string PostgresChangeFeed::ServerText() const { return m_connection.ServerText(); }

bool PostgresChangeFeed::Poll(bool& changed) {
  changed = false;
  if (!m_connection.ConsumeInput()) {
    SetError(m_connection.LastError());
    return false;
  }
  PGconn* conn = m_connection.Handle();
  while (PGnotify* notice = PQnotifies(conn)) {
    if (!m_prefix.empty() && std::strcmp(notice->relname, PostgresNames::kChannel) == 0 &&
        std::strncmp(notice->extra, m_prefix.c_str(), m_prefix.size()) == 0) {
      changed = true;
    }
    PQfreemem(notice);
  }
  return true;
}

int PostgresChangeFeed::Descriptor() const {
  return m_connection.Handle() ? PQsocket(m_connection.Handle()) : -1;
}

int PostgresChangeFeed::PollIntervalMs() const { return -1; }

}  // namespace LocalDBLogical
