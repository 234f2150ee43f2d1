/*
 * Lists, fetches and prunes the stored revisions of a key's document, choosing the SQL by what the
 * connected database holds. Two flags, true by default and set by Detect, pick statements that
 * avoid tables or columns an older schema lacks; the merge rights are asked on first need and then
 * remembered. Reset returns all three to their defaults, so on a database opened for reading only,
 * Detect has to run after it. Pruning by the store happens in SQL that StoreClauses only builds,
 * while SetKeep and RecordMerge run deletes of their own.
 */
#include "PostgresHistory.h"

#include <libpq-fe.h>

#include <utility>

namespace LocalDBLogical {

namespace {

// List reads the authors by position, as columns 4 to 7, so the order here must stay user,
// workstation, program, role. The NULL variant fills the same four places, which lets one reading
// loop serve both schemas.
const char kAuthorColumns[] = ", stored_by, stored_on, stored_with, stored_role";
// A database of a schema before the authors, opened for reading only.
const char kNoAuthorColumns[] = ", NULL::text, NULL::text, NULL::text, NULL::text";

// The current document and the kept ones, newest first, in one snapshot.
std::string ListStatement(const char* authors) {
  // The literal true or false marks which table a row came from, and List turns it into the
  // current flag. ORDER BY 1 sorts the whole union by revision, not just its second half.
  return std::string() + "SELECT revision, " + PostgresHistory::kUtcText +
         ", octet_length(document), true" + authors +
         " FROM local_config"
         " WHERE key_first = $1::text AND key_second = $2::text"
         " UNION ALL SELECT revision, " +
         PostgresHistory::kUtcText + ", octet_length(document), false" + authors +
         " FROM local_config_revision"
         " WHERE key_first = $1::text AND key_second = $2::text"
         " ORDER BY 1 DESC";
}

const std::string kList = ListStatement(kAuthorColumns);
const std::string kListWithoutAuthors = ListStatement(kNoAuthorColumns);

// A database of the schema before the history, opened for reading only: its
// current documents are all there is.
const std::string kListCurrent = std::string() + "SELECT revision, " +
                                 PostgresHistory::kUtcText +
                                 ", octet_length(document), true" + kNoAuthorColumns +
                                 " FROM local_config"
                                 " WHERE key_first = $1::text AND key_second = $2::text";

// Used when local_config_revision does not exist: the server refuses a statement that names a
// missing table, even if that branch would yield no rows.
const char kQueryCurrentRevision[] =
    "SELECT document FROM local_config"
    " WHERE key_first = $1::text AND key_second = $2::text AND revision = $3::bigint";

// Whether the revisions are kept, and with their authors (the columns of
// both tables came in one step).
const char kHasHistory[] =
    "SELECT to_regclass('local_config_revision') IS NOT NULL,"
    " EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass('local_config_revision')"
    " AND attname = 'stored_role' AND NOT attisdropped)";

const char kQueryRevision[] =
    "SELECT document FROM local_config"
    " WHERE key_first = $1::text AND key_second = $2::text AND revision = $3::bigint"
    " UNION ALL SELECT document FROM local_config_revision"
    " WHERE key_first = $1::text AND key_second = $2::text AND revision = $3::bigint";

const char kKeep[] = "SELECT value FROM local_config_setting WHERE name = 'history_keep'";

const char kSetKeep[] =
    "INSERT INTO local_config_setting (name, value) VALUES ('history_keep', $1::bigint)"
    " ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value";

// Counts back from each key's current revision by number, not by rows. With the current one at 10
// and 3 to keep, the bound is 10 - 1 - 3 = 6, so 7, 8 and 9 stay; with 0 the bound is 9 and every
// older revision goes. The join leaves alone the revisions of a key that has no row in
// local_config.
const char kPruneAll[] =
    "DELETE FROM local_config_revision AS r USING local_config AS c"
    " WHERE r.key_first = c.key_first AND r.key_second = c.key_second"
    " AND r.revision <= c.revision - 1 - $1::bigint";

// The merges of a key's revisions, and whether this role may see and keep
// them (a database of an older schema has no such table: neither). Asked
// first rather than tried: a failed statement would abort the run.
const char kMergeRights[] =
    "SELECT coalesce(has_table_privilege(to_regclass('local_config_merge'), 'SELECT'), false),"
    " coalesce(has_table_privilege(to_regclass('local_config_merge'), 'INSERT')"
    " AND has_table_privilege(to_regclass('local_config_merge'), 'UPDATE')"
    " AND has_table_privilege(to_regclass('local_config_merge'), 'DELETE'), false)";

// Needs no ordering, since List matches these rows to its revisions by number.
const char kListMerges[] =
    "SELECT revision, workstation FROM local_config_merge"
    " WHERE key_first = $1::text AND key_second = $2::text";

const char kRecordMerge[] =
    "INSERT INTO local_config_merge (key_first, key_second, revision, workstation)"
    " VALUES ($1::text, $2::text, $3::bigint, $4::text)"
    " ON CONFLICT (key_first, key_second, revision) DO UPDATE SET workstation = EXCLUDED.workstation";

// The marks of revisions the history no longer keeps go with them.
const char kPruneMerges[] =
    "DELETE FROM local_config_merge AS m"
    " WHERE m.key_first = $1::text AND m.key_second = $2::text AND m.revision < $3::bigint"
    " AND NOT EXISTS (SELECT 1 FROM local_config_revision AS r"
    " WHERE r.key_first = m.key_first AND r.key_second = m.key_second"
    " AND r.revision = m.revision)";

const char kReadingHistory[] = "reading the history from";
const char kWritingHistory[] = "recording a merge in the history of";

}  // namespace

// When the write left no row in `stored`, the joins with it are empty and nothing is kept or
// dropped; a key's first write has no `previous` row, so nothing is kept. If revision 10 is
// replaced by 11 with 3 to keep, 10 is inserted and those up to 11 - 1 - 3 = 7 are deleted,
// leaving 8, 9 and 10. The fallback number must agree with the one Keep reports when the setting
// has no row.
std::string PostgresHistory::StoreClauses() {
  return std::string() + ", keep AS ("
         " SELECT coalesce((SELECT value FROM local_config_setting WHERE name = 'history_keep'), " +
         std::to_string(ILocalConfigHistory::kDefaultKeep) +
         ") AS value),"
         " kept AS ("
         " INSERT INTO local_config_revision (key_first, key_second, revision, stored_at, document,"
         " stored_by, stored_on, stored_with, stored_role)"
         " SELECT $1::text, $2::text, previous.revision, previous.stored_at, previous.document,"
         " previous.stored_by, previous.stored_on, previous.stored_with, previous.stored_role"
         " FROM previous, stored, keep WHERE keep.value > 0),"
         " dropped AS ("
         " DELETE FROM local_config_revision AS r USING stored, keep"
         " WHERE r.key_first = $1::text AND r.key_second = $2::text"
         " AND r.revision <= stored.revision - 1 - keep.value)";
}

PostgresHistory::PostgresHistory(Run run) : m_run(std::move(run)) {}

// to_regclass yields NULL for a missing table instead of an error, so an older schema answers
// false to both questions and the call still succeeds. A failed question leaves both flags as they
// were.
bool PostgresHistory::Detect(PostgresConnection& connection) {
  const PostgresConnection::Result history =
      connection.Execute("reading the settings tables of", kHasHistory);
  if (!history) return false;
  m_present = PostgresConnection::Value(history, 0, 0) == "t";
  m_authors = PostgresConnection::Value(history, 0, 1) == "t";
  return true;
}

// The rights go back to unasked because a new connection may have another role or database behind
// it.
void PostgresHistory::Reset() {
  m_present = true;
  m_authors = true;
  m_mergeRights = -1;
}

int PostgresHistory::List(const LocalConfigKey& key, std::vector<ConfigRevision>& revisions) {
  revisions.clear();
  const PostgresConnection::Result result =
      m_run(kReadingHistory, !m_present ? kListCurrent : m_authors ? kList : kListWithoutAuthors,
            {&key.first, &key.second});
  if (!result) return -1;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    ConfigRevision revision;
    revision.number = std::stoll(PostgresConnection::Value(result, row, 0));
    // The time is NULL for a text edited by hand, as the table's trigger sets it, and so are its
    // author columns.
    revision.storedAt = PostgresConnection::Value(result, row, 1);
    revision.size = std::stoull(PostgresConnection::Value(result, row, 2));
    revision.current = PostgresConnection::Value(result, row, 3) == "t";
    revision.author.user = PostgresConnection::Value(result, row, 4);
    revision.author.workstation = PostgresConnection::Value(result, row, 5);
    revision.author.program = PostgresConnection::Value(result, row, 6);
    revision.author.role = PostgresConnection::Value(result, row, 7);
    revisions.push_back(revision);
  }
  // From here on a failure returns -1 with `revisions` already filled, so the result has to be
  // checked before the list is used.
  if (!KnowMergeRights()) return -1;
  // A role that may not read the merges still gets the full list, only without marks.
  if ((m_mergeRights & 1) == 0 || revisions.empty()) return 0;
  const PostgresConnection::Result merges =
      m_run(kReadingHistory, kListMerges, {&key.first, &key.second});
  if (!merges) return -1;
  for (int row = 0; row < PQntuples(merges.get()); ++row) {
    const std::string number = PostgresConnection::Value(merges, row, 0);
    for (ConfigRevision& revision : revisions) {
      // Both sides are plain decimal text, so they compare without parsing. A mark whose revision
      // is gone matches nothing and is ignored; such marks can linger, because the store and
      // SetKeep drop revisions without touching local_config_merge.
      if (std::to_string(revision.number) != number) continue;
      revision.merged = true;
      revision.mergedBy = PostgresConnection::Value(merges, row, 1);
    }
  }
  return 0;
}

bool PostgresHistory::KnowMergeRights() {
  // A failed question leaves the value at -1, so the next call asks again.
  if (m_mergeRights >= 0) return true;
  const PostgresConnection::Result rights = m_run(kReadingHistory, kMergeRights, {});
  if (!rights) return false;
  // A role with SELECT alone gives 1, one with all four privileges 3. Writing needs INSERT, UPDATE
  // and DELETE together, since recording a merge both upserts and prunes.
  m_mergeRights = (PostgresConnection::Value(rights, 0, 0) == "t" ? 1 : 0) |
                  (PostgresConnection::Value(rights, 0, 1) == "t" ? 2 : 0);
  return true;
}

int PostgresHistory::RecordMerge(const LocalConfigKey& key, std::int64_t revision,
                                 const std::string& workstation) {
  if (!KnowMergeRights()) return -1;
  // Success here means only that nothing failed: without the write rights the merge goes
  // unrecorded.
  if ((m_mergeRights & 2) == 0) return 0;
  const std::string number = std::to_string(revision);
  // The pruning touches only marks below `revision`. The one just recorded may belong to the
  // current document, which has no row in local_config_revision and would otherwise be deleted as
  // no longer kept. Recording 12 spares mark 12 and removes mark 5 if revision 5 is gone.
  return m_run(kWritingHistory, kRecordMerge, {&key.first, &key.second, &number, &workstation}) &&
                 m_run(kWritingHistory, kPruneMerges, {&key.first, &key.second, &number})
             ? 0
             : -1;
}

int PostgresHistory::Query(const LocalConfigKey& key, std::int64_t number, std::string& text) {
  text.clear();
  const std::string revision = std::to_string(number);
  const PostgresConnection::Result result =
      m_run(kReadingHistory, m_present ? kQueryRevision : kQueryCurrentRevision,
            {&key.first, &key.second, &revision});
  if (!result) return -1;
  // `text` was cleared at the start, so it is empty for an unknown revision as well as after an
  // error.
  if (PQntuples(result.get()) == 0) return 1;
  text = PostgresConnection::Value(result, 0, 0);
  return 0;
}

int PostgresHistory::Keep(std::int64_t& keep) {
  // A database without the history keeps what the peer would keep.
  if (!m_present) {
    keep = ILocalConfigHistory::kDefaultKeep;
    return 0;
  }
  const PostgresConnection::Result result = m_run(kReadingHistory, kKeep, {});
  if (!result) return -1;
  const std::string value = PostgresConnection::Value(result, 0, 0);
  // No stored setting reads as empty text and means the default; a stored 0 is a real value and
  // turns the history off.
  keep = value.empty() ? ILocalConfigHistory::kDefaultKeep : std::stoll(value);
  return 0;
}

bool PostgresHistory::SetKeep(PostgresConnection& connection, std::int64_t keep) {
  const std::string value = std::to_string(keep);
  const char doing[] = "changing the history setting of";
  // Runs on `connection` directly, not through m_run, whose retry on a new connection would leave
  // the owner's transaction. The pruning is skipped if the setting could not be written; undoing a
  // half-done change is left to that transaction.
  return connection.Execute(doing, kSetKeep, {&value}) &&
         connection.Execute(doing, kPruneAll, {&value});
}

}  // namespace LocalDBLogical
