// The field scopes of the PostgreSQL peer (see IFieldScopeSettings): one row
// of local_config_field_scope per field the database names, by stored key
// name, with 'workstation' or 'roaming'.
#include <libpq-fe.h>

#include "PostgresConfigTable.h"
#include "PostgresConnection.h"
#include "PostgresLoadReads.h"
#include "PostgresSchema.h"

namespace LocalDBLogical {

namespace {

const char kQueryScopes[] = "SELECT name, scope FROM local_config_field_scope ORDER BY name";

const char kStoreScope[] =
    "INSERT INTO local_config_field_scope (name, scope) VALUES ($1::text, $2::text)"
    " ON CONFLICT (name) DO UPDATE SET scope = EXCLUDED.scope";

const char kListKeys[] = "SELECT key_first, key_second FROM local_config ORDER BY 1, 2";

const char kQuerySiteDefaults[] = "SELECT document, version FROM local_config_site_default";

const char kStoreSiteDefaults[] =
    "INSERT INTO local_config_site_default (version, document, stored_at)"
    " VALUES ($1::bigint, $2::text, now())"
    " ON CONFLICT (singleton) DO UPDATE"
    " SET version = EXCLUDED.version, document = EXCLUDED.document, stored_at = now()"
    " WHERE local_config_site_default.version < EXCLUDED.version";

const char kReadingScopes[] = "reading the field scopes from";
const char kWritingScopes[] = "writing the field scopes to";

using PostgresLoadReads::kRoamingScope;
using PostgresLoadReads::kWorkstationScope;

}  // namespace

int PostgresConfigTable::QueryFieldScopes(std::map<std::string, bool>& scopes) {
  scopes.clear();
  // Through an outage the table is closed and the workstation works on its
  // copy: the scopes last read stand, else every field's default. So they
  // do where the server went away in the middle of a run, whose next
  // statement then fails with the reason.
  if (!IsOpen()) {
    scopes = m_knownFieldScopes;
    return 0;
  }
  const auto known = [&] {
    if (!m_fieldScopesKnown) return -1;
    scopes = m_knownFieldScopes;
    return 0;
  };
  if (m_hasFieldScopes == PostgresLoadReads::kScopesReadAhead) {
    m_hasFieldScopes = PostgresLoadReads::kScopesQueried;
    scopes = m_knownFieldScopes;
    return 0;
  }
  if (m_hasFieldScopes == PostgresLoadReads::kScopesUnknown) {
    // Asked first rather than queried and failed: a failed statement would
    // abort the run's transaction.
    if (!KnowAccess()) return known();
    m_hasFieldScopes =
        m_access.scopesReadable ? PostgresLoadReads::kScopesQueried : PostgresLoadReads::kNoScopes;
  }
  if (m_hasFieldScopes == PostgresLoadReads::kNoScopes) return 0;
  const PostgresConnection::Result result = Run(kReadingScopes, kQueryScopes, {});
  if (!result) return known();
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    scopes[PostgresConnection::Value(result, row, 0)] =
        PostgresConnection::Value(result, row, 1) == kWorkstationScope;
  }
  m_knownFieldScopes = scopes;
  m_fieldScopesKnown = true;
  return 0;
}

int PostgresConfigTable::StoreFieldScope(const std::string& field, bool workstation) {
  if (m_readOnly) {
    m_connection.SetError(std::string(kWritingScopes) + " " + ServerText() +
                          " refused: the database was opened for reading only");
    Failed();
    return -1;
  }
  // The scopes read ahead may be the ones this changes.
  if (m_hasFieldScopes == PostgresLoadReads::kScopesReadAhead) {
    m_hasFieldScopes = PostgresLoadReads::kScopesQueried;
  }
  const std::string& scope = workstation ? kWorkstationScope : kRoamingScope;
  return Run(kWritingScopes, kStoreScope, {&field, &scope}) ? 0 : -1;
}

int PostgresConfigTable::QuerySiteDefaults(std::string& text, std::int64_t& version) {
  text.clear();
  version = 0;
  // Through an outage a first login gets the built-in defaults, as before
  // the site had any. A role that may not read them is asked nothing: a
  // failed statement would abort the run's transaction. A reader that may
  // store nothing finds nothing stored for a user without settings, as
  // before the site had defaults.
  if (!IsOpen() || m_readOnly) return 0;
  if (!KnowAccess()) return -1;
  if (!m_access.siteDefaultsReadable) return 0;
  const PostgresConnection::Result result = Run("reading the site's defaults from",
                                                kQuerySiteDefaults, {});
  if (!result) return -1;
  if (PQntuples(result.get()) == 0) return 0;
  text = PostgresConnection::Value(result, 0, 0);
  version = std::stoll(PostgresConnection::Value(result, 0, 1));
  return 0;
}

int PostgresConfigTable::StoreSiteDefaults(const std::string& text, std::int64_t version) {
  if (RefusesDatabaseChange("storing the site's defaults in")) return -1;
  const std::string number = std::to_string(version);
  bool stored = false;
  const bool done = InOwnTransaction([&] {
    const PostgresConnection::Result result =
        m_connection.Execute("storing the site's defaults in", kStoreSiteDefaults, {&number, &text});
    stored = result && std::string(PQcmdTuples(result.get())) == "1";
    return static_cast<bool>(result);
  });
  if (!done) return -1;
  return stored ? 0 : 1;
}

int PostgresConfigTable::ListKeys(std::vector<LocalConfigKey>& keys) {
  keys.clear();
  const PostgresConnection::Result result = Run("reading the keys of", kListKeys, {});
  if (!result) return -1;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    keys.emplace_back(PostgresConnection::Value(result, row, 0),
                      PostgresConnection::Value(result, row, 1));
  }
  return 0;
}

}  // namespace LocalDBLogical
