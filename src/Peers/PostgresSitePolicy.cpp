// The site policy of the Postgres peer (see ISitePolicyStore): one row of
// local_config_policy per revision (schema version 7), which every role may
// read and only the tables' owner may write. A store takes the policy's
// lock (PostgresNames::kPolicyLockClass) in a transaction of its own,
// compares, inserts the revision and sends a notice on every stored key's
// channel, all before it commits.
#include <libpq-fe.h>

#include "PostgresConfigTable.h"
#include "PostgresConnection.h"
#include "PostgresSchema.h"
#include "PostgresHistory.h"
#include "PostgresNames.h"

namespace LocalDBLogical {

namespace {

const char kReadingPolicy[] = "reading the site policy from";
const char kStoringPolicy[] = "storing the site policy in";
const char kTellingKey[] = "telling the watchers of the settings in";

const char kQueryPolicy[] =
    "SELECT document FROM local_config_policy ORDER BY revision DESC LIMIT 1";

const char kLockPolicy[] = "SELECT pg_advisory_xact_lock($1::integer, 0)";

// The next number is the newest one's successor: revisions are never
// deleted, and the policy's lock keeps other stores out meanwhile.
const char kInsertPolicy[] =
    "INSERT INTO local_config_policy"
    " (revision, document, stored_by, stored_on, stored_with, stored_role)"
    " SELECT coalesce(max(revision), 0) + 1, $1::text, nullif($2::text, ''),"
    " nullif($3::text, ''), nullif($4::text, ''), current_user::text"
    " FROM local_config_policy RETURNING revision";

// Every key with a stored document hears of the change on its channel.
const std::string kTellEveryKey =
    "SELECT count(pg_notify(" + PostgresNames::KeyChannelSql("key_first", "key_second") + ", " +
    PostgresNames::KeyDigestSql("key_first", "key_second") + " || ' policy')) FROM local_config";

const std::string kTellKey = "SELECT pg_notify(" + PostgresNames::KeyChannelSql() + ", " +
                             PostgresNames::KeyDigestSql() + " || ' told')";

const std::string kListPolicy = std::string() + "SELECT revision, " + PostgresHistory::kUtcText +
                                ", document, stored_by, stored_on, stored_with, stored_role"
                                " FROM local_config_policy ORDER BY revision DESC";

}  // namespace

void PostgresConfigTable::NotePolicy(const std::string& text, bool forNext) {
  m_knownPolicy = text;
  m_policyKnown = true;
  if (forNext) m_policyRead = text;
}

int PostgresConfigTable::QueryPolicy(std::string& text) {
  text.clear();
  // Through an outage the workstation works on what it last read.
  if (!IsOpen()) {
    text = m_knownPolicy;
    return 0;
  }
  if (m_policyRead) {
    text = *m_policyRead;
    m_policyRead.reset();
    return 0;
  }
  // A role that may not read it (or a database of a schema before it) is
  // asked nothing: a failed statement would abort the run's transaction.
  if (!KnowAccess()) return -1;
  if (!m_access.policyReadable) return 0;
  const PostgresConnection::Result result = Run(kReadingPolicy, kQueryPolicy, {});
  if (!result) {
    if (Connected() || !m_policyKnown) return -1;
    text = m_knownPolicy;
    return 0;
  }
  text = PostgresConnection::Value(result, 0, 0);
  NotePolicy(text, false);
  return 0;
}

int PostgresConfigTable::StorePolicy(const std::string& expected, const std::string& next,
                                     std::int64_t& revision) {
  revision = 0;
  if (RefusesDatabaseChange(kStoringPolicy)) return -1;
  const RevisionAuthor author = m_authorSource ? m_authorSource() : RevisionAuthor();
  const std::string lockClass = std::to_string(PostgresNames::kPolicyLockClass);
  int answer = 0;
  const bool done = InOwnTransaction([&] {
    answer = 0;
    revision = 0;
    if (!m_connection.Execute(kStoringPolicy, kLockPolicy, {&lockClass})) return false;
    // Under the lock, this statement's snapshot holds the last store.
    const PostgresConnection::Result current =
        m_connection.Execute(kStoringPolicy, kQueryPolicy, {});
    if (!current) return false;
    const std::string now = PostgresConnection::Value(current, 0, 0);
    if (now != expected) {
      answer = 2;
      return true;
    }
    if (now == next) {
      answer = 1;
      return true;
    }
    const PostgresConnection::Result stored = m_connection.Execute(
        kStoringPolicy, kInsertPolicy, {&next, &author.user, &author.workstation, &author.program});
    if (!stored) return false;
    revision = std::stoll(PostgresConnection::Value(stored, 0, 0));
    return static_cast<bool>(m_connection.Execute(kStoringPolicy, kTellEveryKey.c_str(), {}));
  });
  if (!done) {
    revision = 0;
    return -1;
  }
  if (answer != 0) {
    revision = 0;
    return answer;
  }
  NotePolicy(next, false);
  return 0;
}

int PostgresConfigTable::ListPolicyRevisions(std::vector<PolicyRevision>& revisions) {
  revisions.clear();
  if (!KnowAccess()) return -1;
  if (!m_access.policyReadable) return 0;
  const PostgresConnection::Result result = Run(kReadingPolicy, kListPolicy, {});
  if (!result) return -1;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    PolicyRevision revision;
    revision.number = std::stoll(PostgresConnection::Value(result, row, 0));
    revision.storedAt = PostgresConnection::Value(result, row, 1);
    revision.text = PostgresConnection::Value(result, row, 2);
    revision.current = row == 0;
    revision.author.user = PostgresConnection::Value(result, row, 3);
    revision.author.workstation = PostgresConnection::Value(result, row, 4);
    revision.author.program = PostgresConnection::Value(result, row, 5);
    revision.author.role = PostgresConnection::Value(result, row, 6);
    revisions.push_back(revision);
  }
  return 0;
}

int PostgresConfigTable::TellKey(const LocalConfigKey& key) {
  if (m_readOnly) {
    m_connection.SetError(std::string(kTellingKey) + " " + ServerText() +
                          " refused: the database was opened for reading only");
    Failed();
    return -1;
  }
  return Run(kTellingKey, kTellKey, {&key.first, &key.second}) ? 0 : -1;
}

}  // namespace LocalDBLogical
