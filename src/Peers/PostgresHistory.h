// The revisions of the PostgreSQL peer, in three tables of the site's
// database: local_config_revision (each document that a write replaced, by
// key and revision, with the time it was stored), local_config_setting (the
// number of revisions kept per key, "history_keep") and local_config_merge
// (the revisions a workstation merged, see WorkstationCopyTable); each
// document keeps who stored it (RevisionAuthor) in the columns stored_by,
// stored_on, stored_with and stored_role. The current document is the key's
// row of local_config, whose revision is the newest.
// A write keeps the document it replaces and drops what lies beyond the
// number kept in the very statement that stores the row (StoreClauses); the
// rest of the history is here. Works on the connection of
// PostgresConfigTable, which owns this object, runs its statements (trying
// again on a new connection, counting failures, naming the server in
// LastError) and its transactions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LocalConfigHistory.h"
#include "PostgresConnection.h"

namespace LocalDBLogical {

class PostgresHistory {
 public:
  // How a statement of the history reaches the database: the owner's way
  // of running one; null on failure, with the owner's LastError.
  using Run = std::function<PostgresConnection::Result(
      const char* doing, const std::string& sql, const std::vector<const std::string*>& values)>;

  explicit PostgresHistory(Run run);
  PostgresHistory(const PostgresHistory&) = delete;
  PostgresHistory& operator=(const PostgresHistory&) = delete;

  // A stored_at column as the history tells it: ISO 8601 in UTC.
  static constexpr char kUtcText[] =
      "to_char(stored_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";

  // The clauses of the store statement that follow its "previous" (the
  // key's row before the write: revision, stored_at, document and its
  // author's columns) and "stored" (the revision the write left, none when
  // the text was already stored) with key $1, $2: they keep the replaced document as its revision and
  // drop the ones beyond the newest `keep` besides the current document
  // (none kept for 0: the dropping does not see the row kept by the same
  // statement). Starts with the comma that follows "stored".
  static std::string StoreClauses();

  // Whether a database opened for reading only holds the history (one of
  // the schema before it holds only the current documents) and its authors
  // (one of a schema before them lists every author unknown); false when
  // the question failed, with the connection's error. Statements on
  // `connection` itself, before the owner runs any.
  bool Detect(PostgresConnection& connection);
  // Forgets what Detect and the merge rights found: a new connection.
  void Reset();

  // See ILocalConfigHistory: 0, or -1 with the owner's LastError.
  int List(const LocalConfigKey& key, std::vector<ConfigRevision>& revisions);
  // 0 found, 1 no such revision, -1 error.
  int Query(const LocalConfigKey& key, std::int64_t number, std::string& text);
  int Keep(std::int64_t& keep);
  // Inside a transaction of the owner's on `connection`: the setting, and
  // every key's revisions beyond it dropped. False with the connection's
  // error.
  bool SetKeep(PostgresConnection& connection, std::int64_t keep);
  // See PostgresConfigTable::RecordMerge.
  int RecordMerge(const LocalConfigKey& key, std::int64_t revision,
                  const std::string& workstation);

 private:
  // Asks once; false with the owner's LastError when that fails.
  bool KnowMergeRights();

  Run m_run;
  // False for a database of the schema before the history, opened for
  // reading only.
  bool m_present = true;
  // False for a database of a schema before the authors, opened for
  // reading only.
  bool m_authors = true;
  // Whether the merges can be read and written: -1 not asked yet, else a
  // bit each (1 read, 2 write).
  int m_mergeRights = -1;
};

}  // namespace LocalDBLogical
