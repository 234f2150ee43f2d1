// Where a PostgreSQL peer connects: a connection URI as libpq reads it
// ("postgresql://" or "postgres://"), the connection parameters handed to
// libpq with the peer's defaults for what neither the URI nor libpq's own
// environment sets, and the forms in which the URI may be shown. A password
// in the URI never leaves this class in clear: MaskedUri and Scrub are the
// only ways to show the URI or a message that might quote it.
#pragma once

#include "PeersExport.h"

#include <string>
#include <utility>
#include <vector>

#include "DatabaseAddress.h"

namespace LocalDBLogical {

class ORQ_POSTGRES_PEERS_API PostgresTarget {
 public:
  // What the peer sets when nobody else does, so that no run waits forever.
  // The connect timeout goes to libpq with the parameters; the other three
  // are set in each of the peer's transactions, each only where the site
  // (the role, the database, the server, the URI's options or PGOPTIONS)
  // sets none (see PostgresConnection::BeginStatements).
  static constexpr int kDefaultConnectTimeoutSeconds = 10;
  static constexpr int kDefaultStatementTimeoutMs = 30000;
  static constexpr int kDefaultLockTimeoutMs = 30000;
  static constexpr int kDefaultIdleInTransactionTimeoutMs = 60000;

  // True for a text that names a PostgreSQL database rather than a file.
  // Without libpq, so that a host can tell before loading it.
  static bool IsUri(const std::string& text) { return DatabaseAddress::IsUri(text); }

  explicit PostgresTarget(std::string uri);

  // The URI as given, password included: for libpq only.
  const std::string& Uri() const;
  // Why libpq would not take the URI, scrubbed of its password; empty for a
  // well-formed one (see also DatabaseAddress::Classify).
  std::string Problem() const;
  // The URI with its password (in the user part or a password parameter)
  // replaced by "****". The spans hidden are checked against the password
  // libpq's own parse finds; where they do not hold it, all that follows
  // the scheme is hidden.
  std::string MaskedUri() const;
  // `message` with every occurrence of the URI's password, as written, as
  // decoded and as libpq takes it, replaced by "****".
  std::string Scrub(std::string message) const;

  // Keyword/value pairs for PQconnectdbParams with expand_dbname set: the
  // peer's defaults first, then the URI as "dbname", so that the URI's own
  // values win over the defaults. A default is left out when libpq's
  // environment sets it (PGCONNECT_TIMEOUT, PGCLIENTENCODING). No server
  // options are added: the URI's own or PGOPTIONS reach the server as they
  // are, a setting of the site's role or database is not overridden, and a
  // connection pooler that refuses the start-up parameter "options" serves.
  std::vector<std::pair<std::string, std::string>> ConnectionParameters() const;

 private:
  std::string m_uri;
  std::vector<std::string> m_secrets;  // the password as written and as decoded
  std::string m_problem;               // libpq's reason, not yet scrubbed
  bool m_hideAll = false;              // libpq's password lies outside the spans
};

}  // namespace LocalDBLogical
