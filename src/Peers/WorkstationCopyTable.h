// The settings table of the PostgreSQL peer as a workstation uses it through
// an outage of the server: every document it loads from or stores to the
// server is kept in this workstation's copy (WorkstationCopy) with its
// revision, and while the server cannot be reached (see
// PostgresConnection::Unreachable: nothing answers, not a refused login) a load is
// answered from the copy and a save is kept in it as pending, synced to
// disk, and answered as stored. What is pending is sent when the server
// answers again: at the next load or save of the key, at the next run of a
// tool, or by SendPending (a host calls it when its change feed has
// reconnected). A server document that moved on meanwhile is merged with the
// pending one field by field (DocumentMerge) against the revision this
// workstation last saw; where both sides changed a field, the pending
// document is first stored as a revision of its own so that neither value is
// lost, then the merged one. Each such field is logged at level 2 and
// answered by SendPending.
//
// Owned by PostgresDBManager, which hands it to the plugin in place of the
// bare table when the host gave a copy folder; it uses the manager's table.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LocalConfigHistory.h"
#include "SitePolicyStore.h"
#include "WorkstationCopy.h"

namespace LocalDBLogical {

class PostgresConfigTable;

// What SendPending did.
struct SyncOutcome {
  enum class State {
    NothingPending,  // nothing was pending for the key
    Sent,            // the pending change is stored on the server now
    Unreachable,     // the server still cannot be reached; it stays pending
    Failed,          // the server refused it (`error`); it stays pending
  };
  State state = State::NothingPending;
  std::int64_t revision = 0;  // Sent: the key's revision now
  bool merged = false;        // Sent: merged with changes made on the server
  // Sent: one line for each field changed here and on the server.
  std::vector<std::string> conflicts;
  std::string error;  // Unreachable, Failed: why
};

class ORQ_POSTGRES_PEERS_API WorkstationCopyTable final : public ILocalConfigTable,
                                   public ILocalConfigHistory,
                                   public ISitePolicyStore {
 public:
  // The module name of the records this layer logs.
  static constexpr const char* kLogModule = "LocalDBManager";
  // How long after a failed attempt to reach the server the next load or
  // save tries again (outside a run; within one the first answer holds).
  static constexpr int kDefaultRetryMs = 2000;

  WorkstationCopyTable(PostgresConfigTable& table, const std::string& folder,
                       const std::string& workstation);
  // Writes what WriteRemembered would.
  ~WorkstationCopyTable();
  WorkstationCopyTable(const WorkstationCopyTable&) = delete;
  WorkstationCopyTable& operator=(const WorkstationCopyTable&) = delete;

  // Opens the table on `uri`. True also when the server cannot be reached:
  // then Offline() and the copy serves. False, with LastError, for any
  // other failure (refused credentials, a schema the peer cannot use).
  bool Open(const std::string& uri);
  // Names the store whose copies are meant without connecting, for a table
  // opened for reading only (its history) or not at all (the copies alone).
  void UseStore(const std::string& uri);
  bool Offline() const;
  // "the server at host 'HOST', port PORT, database 'NAME' cannot be
  // reached (REASON)", while Offline.
  const std::string& OfflineReason() const;
  // Whether a save while offline is kept pending (the default) or refused.
  void SetOfflineWrites(bool allowed);
  void SetRetryInterval(std::chrono::milliseconds interval);
  // The store's name in the copy's records (the URI, password masked).
  const std::string& StoreName() const;
  // The key's copy as it is on disk: 0 read, 1 none, -1 error (LastError).
  int ReadCopy(const LocalConfigKey& key, CopyRecord& record);
  const WorkstationCopy& Copy() const;

  // 0: `text` is the server's document, or while offline the copy's (its
  // pending change if there is one); -1: neither can be had.
  int QueryConfig(const LocalConfigKey& key, std::string& text) override;
  // 0: stored on the server, or while offline kept pending in the copy.
  int InsertConfig(const LocalConfigKey& key, const std::string& text) override;
  int UpdateConfig(const LocalConfigKey& key, const std::string& text) override;

  // The server's history, revisions this workstation merged marked.
  int ListRevisions(const LocalConfigKey& key, std::vector<ConfigRevision>& revisions) override;
  int QueryRevision(const LocalConfigKey& key, std::int64_t number, std::string& text) override;
  int QueryHistoryKeep(std::int64_t& keep) override;
  int SetHistoryKeep(std::int64_t keep) override;
  const std::string& LastError() const override;
  // Failures passed on to callers (a failure of the server that the copy
  // made good is none).
  std::size_t FailureCount() const;

  // The site policy through an outage: the one the server last gave this
  // workstation is kept beside the copies (as the record of a key that no
  // user has) and answers while the server cannot be reached, so that a
  // login then still reads the locked values. Changes of the policy need
  // the server; a store's telling has nobody to reach while it is away.
  int QueryPolicy(std::string& text) override;
  int StorePolicy(const std::string& expected, const std::string& next,
                  std::int64_t& revision) override;
  int ListPolicyRevisions(std::vector<PolicyRevision>& revisions) override;
  int TellKey(const LocalConfigKey& key) override;

  // A host's load-change-save of `key` (see PostgresConfigTable::
  // BeginRun): online, the key's lock is taken and what is pending
  // sent first; offline, the run works on the copy. Copies are written at
  // CommitRun, once the server has stored the run's changes; EndRun drops
  // what was not committed.
  bool BeginRun(const LocalConfigKey& key);
  bool CommitRun();
  void EndRun();

  // The copy of a document the server gave a load or a save outside a run
  // is this workstation's fallback for a later outage, not part of the
  // answer: it is left in memory so that the host can show the answer
  // first, and written (the file synced, as every copy) here, at the next
  // operation that reads or writes a user's copy or begins a run, or when
  // the table goes; a load of the same user that the server answers
  // supersedes it instead, so that a burst of changes is copied once. A
  // host calls this once it has shown what it loaded. A copy changed on
  // disk meanwhile (by another process) that holds a pending change or a
  // later revision of the server's is left as it is.
  // False when a copy could not be written; the log tells why (the
  // settings were read or stored all the same). A pending change is never
  // left for later: it is on disk before the save answers.
  bool WriteRemembered();

  // Sends what is pending for `key`, trying to reach the server first when
  // it could not be reached before. With nothing pending it only makes the
  // next load or save try the server at once (a host calls it when its
  // change feed is back, and then loads).
  SyncOutcome SendPending(const LocalConfigKey& key);

 private:
  enum class Reach { Online, Offline, Failed };

  // Online when the server serves; tries again when offline and the retry
  // interval has passed (never within a run).
  Reach EnsureServer();
  // After a failed operation of the table outside a run: whether the
  // server was lost (then offline), else the failure is passed on.
  bool LostServer();
  void GoOffline(const std::string& reason);
  int Save(const LocalConfigKey& key, const std::string& text);
  int SaveOffline(const LocalConfigKey& key, const std::string& text);
  // The key's record as this run left it, else from disk.
  int LoadRecord(const LocalConfigKey& key, CopyRecord& record);
  // Writes the record now, or at CommitRun within a run; `pendingNote`
  // logs that a change was kept pending once it is on disk.
  bool KeepRecord(const CopyRecord& record, bool pendingNote);
  bool WriteRecord(const CopyRecord& record, bool pendingNote);
  // Notes what the server holds now under the key in its record: within a
  // run at CommitRun, outside one at WriteRemembered.
  bool RememberServer(const LocalConfigKey& key, const std::string& text, std::int64_t revision,
                      const std::string& storedAt);
  // Sends the record's pending change; the table must be online, and
  // within a run its lock is held. Leaves `record` as the server holds the
  // key afterwards.
  SyncOutcome Send(CopyRecord& record);
  void MarkPending(CopyRecord& record, const std::string& text) const;
  int Fail(const std::string& message);
  int TableFailed();
  void Log(int level, const std::string& message) const;
  std::string UserText(const LocalConfigKey& key) const;

  PostgresConfigTable& m_table;
  WorkstationCopy m_copy;
  std::string m_workstation;
  std::string m_uri;
  std::string m_storeName;
  bool m_offline;
  std::string m_offlineReason;
  bool m_offlineWrites;
  std::chrono::milliseconds m_retryInterval;
  std::chrono::steady_clock::time_point m_lastAttempt;
  std::string m_lastError;
  std::size_t m_failures;
  // The table's failure count when this layer last failed (see LastError).
  std::size_t m_tableFailuresSeen = 0;
  bool m_inRun;
  // Records changed within the run, written at CommitRun; and whether each
  // holds a pending change to be told of then. Outside a run: what the
  // server last gave for each key (its document, revision and time only),
  // to be written by WriteRemembered; the notes are empty then.
  std::map<LocalConfigKey, CopyRecord> m_staged;
  std::set<LocalConfigKey> m_stagedNotes;
  // Keys whose use of the copy was told in this outage.
  std::set<LocalConfigKey> m_told;
  // The policy as the copy holds it, once read or written.
  bool m_policyKept = false;
  std::string m_keptPolicy;
  // Keeps `text`, the policy the server gave, in the copy when it holds
  // another one.
  void KeepPolicy(const std::string& text);
};

}  // namespace LocalDBLogical
