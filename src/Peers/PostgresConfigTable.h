// The settings document table of the "LocalDBManager" peer, kept in a
// PostgreSQL database that the workstations of a site share: one row of
// "local_config" per key (both texts) holding the document text, its
// revision and the time it was stored, and in "local_config_revision" the
// documents that writes replaced (the history). Every store sends a change
// notice on its key's channel (see PostgresNames, PostgresChangeFeed), and
// one that changes the document keeps the one it replaces (see
// PostgresHistory), both in its transaction; the notice is delivered when
// it commits. Writes of one key take the key's lock, so that they follow
// one another and each keeps what the one before it stored.
//
// A host that loads, changes and saves a user's settings while other
// workstations may do the same brackets the three in BeginRun and
// CommitRun: one transaction holding an advisory lock on the user's key, so
// that such runs follow one another and none loses another's change, and a
// run that fails anywhere stores nothing. Outside such a run a write that
// follows a query of the same key compares before it stores (see
// WriteRefusal.h), so that a reader which stores only now and then (the
// defaults of a first login) need not hold the lock while it reads.
//
// Every statement has a deadline (see PostgresConnection): the wait for
// another connection's lock of a key ends at the session's statement or
// lock timeout, the server's or the peer's, and a host may end any wait at
// once through an interrupt descriptor (SetInterruptDescriptor).
//
// Owned by PostgresDBManager; the connection lives as long as the table, and
// a host's change feed may share it (one connection per process).
// Texts must be valid in the database's encoding and hold no NUL byte;
// others are refused with the reason.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LocalConfigHistory.h"
#include "PostgresResult.h"
#include "SitePolicyStore.h"
#include "WorkstationConfigTable.h"

namespace LocalDBLogical {

class PostgresHistory;
class PostgresConnection;
struct PostgresAccess;
struct PostgresLoadReading;

class ORQ_POSTGRES_PEERS_API PostgresConfigTable final : public ILocalConfigTable,
                                  public ILocalConfigHistory,
                                  public IFieldScopeSettings,
                                  public ISitePolicyStore {
 public:
  PostgresConfigTable();
  ~PostgresConfigTable();
  PostgresConfigTable(const PostgresConfigTable&) = delete;
  PostgresConfigTable& operator=(const PostgresConfigTable&) = delete;

  // Connects to the database of `uri` and creates or migrates the tables
  // when needed. False, with LastError naming the server and the reason,
  // when the server cannot be reached, refuses the credentials, has no such
  // database or holds tables the peer cannot use.
  bool Open(const std::string& uri);
  // Connects for reading only: nothing is created or migrated and every
  // write is refused. False when the database holds no settings table.
  bool OpenReadOnly(const std::string& uri);
  void Close();
  bool IsOpen() const;
  // Whether the connection works as far as the table knows: false after a
  // statement met a server that went away and connecting again failed too
  // (the next statement outside a transaction tries again).
  bool Connected() const;
  // Whether the last attempt to connect (Open, or connecting again after
  // the server dropped the connection) failed because the server cannot be
  // reached; see PostgresConnection::Unreachable.
  bool Unreachable() const;
  // Then: "the server at host 'HOST', port PORT, database 'NAME' cannot be
  // reached (REASON)".
  std::string UnreachableText() const;
  // Why the last operation that failed did, naming the server.
  const std::string& LastError() const override;
  // How many operations have failed so far; a host compares the count
  // before and after a call of the plugin, which does not pass on every
  // failure of the table.
  std::size_t FailureCount() const;
  // How many of those failures were writes refused because another
  // connection had stored the key since this one read it (see WriteRefusal.h).
  std::size_t ChangedSinceReadCount() const;
  // While held, the text a write compares with is the one the first query
  // of the key returned since the hold began, not the latest one: a host
  // brackets a load in it, so that the load's store (the defaults of a
  // first login, the plugin's own form of a legacy document) replaces only
  // the document the load itself read, although the plugin queries again
  // just before it writes.
  void HoldFirstRead(bool hold);
  // "PostgreSQL server at host 'HOST', port PORT, database 'NAME'".
  std::string ServerText() const;
  // The URI with its password masked.
  std::string MaskedUri() const;
  // The table's connection, for a change feed that shares it (see
  // PostgresChangeFeed::Open) on the table's thread.
  PostgresConnection& Connection();

  // See PostgresConnection::SetInterruptDescriptor: once `descriptor` is
  // readable, the statement in progress and every later one fail at once
  // (the transaction, if one is open, is rolled back with the connection),
  // and Interrupted tells so. Kept across Open and Close.
  void SetInterruptDescriptor(int descriptor);
  // Whether an operation since Open failed because the interrupt
  // descriptor ended it, rather than for a reason of the server's.
  bool Interrupted() const;
  // Called once, on the calling thread, by a wait for another connection's
  // lock of a key that has lasted kLockWaitNoticeMs (BeginRun, or a
  // store outside it), so that a host can say that it waits. Empty: none.
  static constexpr int kLockWaitNoticeMs = 1000;
  void SetLockWaitNotice(std::function<void()> notice);

  // 0 when the query ran (text empty when nothing is stored), -1 on error.
  int QueryConfig(const LocalConfigKey& key, std::string& text) override;
  // Both leave exactly `text` stored under the key, whether a row existed or
  // not, so that two first logins racing both succeed. 0: stored (at once,
  // or at CommitRun inside BeginRun), -1: not stored. A write that
  // follows a failed query of the same key is refused until a query of it
  // succeeds: a caller that could not read what is stored must not replace
  // it unseen. Writing the text already stored changes nothing. Outside
  // BeginRun, a write that follows a successful query of the same key
  // stores, in its own transaction under the key's lock, only while the
  // stored document is still the text that query returned (or already
  // `text`); else it is refused with kChangedSinceRead, counted by
  // ChangedSinceReadCount, and the next write of the key compares again until
  // a query of it is made.
  int InsertConfig(const LocalConfigKey& key, const std::string& text) override;
  int UpdateConfig(const LocalConfigKey& key, const std::string& text) override;
  // QueryConfig with the stored document's revision and the time it was
  // stored (UTC); revision 0 and the time empty when nothing is stored.
  int QueryCurrent(const LocalConfigKey& key, std::string& text, std::int64_t& revision,
                   std::string& storedAt);

  int ListRevisions(const LocalConfigKey& key, std::vector<ConfigRevision>& revisions) override;
  int QueryRevision(const LocalConfigKey& key, std::int64_t number, std::string& text) override;
  int QueryHistoryKeep(std::int64_t& keep) override;
  int SetHistoryKeep(std::int64_t keep) override;

  // The field scopes live in local_config_field_scope (schema version 3,
  // see PostgresFieldScope.cpp); a database of an older schema opened for
  // reading names none. HoldKey takes the key's lock inside the open
  // transaction (see BeginRun).
  int QueryFieldScopes(std::map<std::string, bool>& scopes) override;
  int StoreFieldScope(const std::string& field, bool workstation) override;
  int ListKeys(std::vector<LocalConfigKey>& keys) override;
  int HoldKey(const LocalConfigKey& key) override;
  int QueryStoredDocument(const LocalConfigKey& key, std::string& text) override;
  int QuerySiteDefaults(std::string& text, std::int64_t& version) override;
  int StoreSiteDefaults(const std::string& text, std::int64_t version) override;

  // The site policy (see PostgresSitePolicy.cpp).
  int QueryPolicy(std::string& text) override;
  int StorePolicy(const std::string& expected, const std::string& next,
                  std::int64_t& revision) override;
  int ListPolicyRevisions(std::vector<PolicyRevision>& revisions) override;
  int TellKey(const LocalConfigKey& key) override;

  // Records that `workstation` merged revision `revision` of the key (see
  // WorkstationCopyTable), in the open transaction; ListRevisions then marks
  // it for every workstation. A database without the table, or a role that
  // may not write it, records nothing: 0 then too. -1 on error.
  int RecordMerge(const LocalConfigKey& key, std::int64_t revision,
                  const std::string& workstation);

  // Row-level security (see PostgresSecureScript.h; PostgresRowSecurity.cpp).
  // A table of the settings whose rows security keeps to their user's role,
  // after SecureRows: whether it was on before, and its policies.
  struct SecuredTable {
    std::string name;
    bool wasOn = false;
    std::vector<std::string> policies;
  };
  // Runs the script, one transaction of its own; `tables` the settings
  // tables with row-level security on after it, `owner` the role owning
  // local_config, whom it does not bind. 0 stored; -1 nothing stored, with
  // LastError (and RefusedForPrivilege where the role may not: not the
  // tables' owner).
  int SecureRows(std::vector<SecuredTable>& tables, std::string& owner);
  // 1 when row-level security keeps this session's role to the rows of its
  // own name (`role`, current_user), 0 when it binds the role to nothing (it
  // is off, or the role owns the tables, is a superuser or has BYPASSRLS),
  // -1 on error. Changes nothing.
  int OwnRowsOnly(std::string& role);
  // Whether the failure LastError tells of was the server refusing for want
  // of a privilege (SQLSTATE 42501: a grant missing, not the tables' owner),
  // and then the server's words of it.
  bool RefusedForPrivilege() const;
  const std::string& LastRefusal() const;

  // Starts a run: a transaction that holds the key's lock (the run's lock)
  // until CommitRun or EndRun, waiting (up to the statement timeout) for another connection
  // that holds it. False with LastError when that fails.
  bool BeginRun(const LocalConfigKey& key);
  // Ends the transaction. True when everything done in it is stored; false,
  // with the first failure in LastError, when nothing is.
  bool CommitRun();
  // Ends the transaction without storing anything done in it.
  void EndRun();
  bool InRun() const;

  // Who the documents this table stores are by: asked at each store and
  // kept with the document in the store's statement, the role as the
  // server names the session's (see RevisionAuthor). Set by the manager
  // that owns the table; until then all but the role are unknown.
  void SetAuthorSource(std::function<RevisionAuthor()> author);

 private:
  // Reads the policy and the field scopes with a query of a document.
  friend struct PostgresLoadReading;

  // The one write path: the row and its change notice in one statement,
  // inside the open transaction if there is one.
  int Store(const LocalConfigKey& key, const std::string& text);
  // Runs one statement; outside a transaction a connection that the
  // server dropped is opened again and the statement tried once more. Null,
  // with LastError, on failure.
  // `script`: statements of the peer's own without values, sent as one
  // message (see PostgresConnection::ExecuteScript).
  PostgresResult Run(const char* doing, const std::string& sql,
                                 const std::vector<const std::string*>& values,
                                 bool script = false);
  // Runs `steps` (statements of m_connection, true when all succeeded) in a
  // transaction of their own; a connection the server dropped is opened
  // again and the whole tried once more. False with LastError.
  bool InOwnTransaction(const std::function<bool()>& steps);
  // Notes a failure inside a transaction, which the server has aborted:
  // the first one is the reason that CommitRun reports. `sqlState`: the code
  // of the refusal, where a rollback since has cleared the connection's.
  void Failed();
  void Failed(const std::string& sqlState);
  // True, with the reason in LastError, when a change of the whole database
  // (`doing` it, e.g. "storing the site's defaults in") cannot be made on
  // this connection: it was opened for reading only, or a run is open.
  bool RefusesDatabaseChange(const std::string& doing);
  // Notes what a query of the key returned, for the writes that follow it.
  void NoteRead(const LocalConfigKey& key, const std::string& text);
  // Keeps the write guard of QueryConfig: a key whose query failed is not
  // written until a query of it succeeds.
  void NoteQuery(const LocalConfigKey& key, bool succeeded);
  // Runs `sql` (a script when `script`) telling the lock-wait notice of a
  // wait; see Run.
  PostgresResult RunLocking(const std::string& sql,
                                        const std::vector<const std::string*>& values,
                                        bool script = false);
  // A statement that failed this way may be tried again on a new
  // connection: the server dropped the old one (not a deadline, which a
  // second try would only double, nor an interruption).
  bool MayTryAgain() const;

  // Held apart, so that the connection's class stays the peer's own.
  std::unique_ptr<PostgresConnection> m_ownConnection;
  PostgresConnection& m_connection;
  std::string m_lastError;
  // The SQLSTATE of the failure of m_lastError, and the server's words.
  std::string m_lastErrorState;
  std::string m_lastRefusal;
  std::size_t m_failures;
  bool m_readOnly;
  std::unique_ptr<PostgresHistory> m_history;
  bool m_inRun;
  bool m_transactionFailed;
  bool m_interrupted;
  std::function<void()> m_lockWaitNotice;
  bool m_hasUnreadKey;
  LocalConfigKey m_unreadKey;
  // The text each key's last query returned, until a write of the key
  // stores: what a write outside a run compares against.
  std::map<LocalConfigKey, std::string> m_readTexts;
  bool m_holdFirstRead = false;
  std::function<RevisionAuthor()> m_authorSource;
  // Keys of m_readTexts read before the open run took its lock: a write of
  // one in the run still compares with what was read then.
  std::set<LocalConfigKey> m_readBeforeRun;
  std::size_t m_changedSinceRead;
  // The lock ids of the keys locked so far on this connection.
  std::map<LocalConfigKey, std::string> m_lockIds;
  // The keys whose lock the open run holds.
  std::set<LocalConfigKey> m_lockedKeys;
  // What the last statement, a store in the open run, left stored
  // under its key; a query of the key then asks the server nothing.
  struct JustStored {
    LocalConfigKey key;
    std::string text;
    std::int64_t revision;
    std::string storedAt;
  };
  std::optional<JustStored> m_justStored;
  // Whether the database holds the field scope table: -1 not known yet, 0
  // not (or the role may not read it), 1 it does, 2 it does and the last
  // query of a document read them too (m_knownFieldScopes), which the next
  // QueryFieldScopes answers without a statement (see PostgresLoadReads.h).
  int m_hasFieldScopes = -1;
  // What the role may do with the tables, as Open learnt it with the
  // schema version (see PostgresAccess); asked apart when not.
  std::unique_ptr<PostgresAccess> m_ownAccess;
  PostgresAccess& m_access;
  // Answers Access from m_access, else from a statement of its own; false
  // with LastError when that fails.
  bool KnowAccess();
  std::map<std::string, bool> m_knownFieldScopes;
  bool m_fieldScopesKnown = false;
  // The site policy: what the last query of a document read of it, which
  // the QueryPolicy that follows answers without a statement of its own
  // (the statements between them, such as the field scopes' query, cannot
  // change it; a store in a transaction of this table's own may, and drops
  // it); and what this connection read of it last, which stands through an
  // outage.
  std::optional<std::string> m_policyRead;
  std::string m_knownPolicy;
  bool m_policyKnown = false;
  // Notes the policy text read; `forNext` keeps it for the next QueryPolicy.
  void NotePolicy(const std::string& text, bool forNext);
};

}  // namespace LocalDBLogical
