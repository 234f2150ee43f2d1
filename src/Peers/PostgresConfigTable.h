// The settings document table of the "LocalDBManager" peer, kept in a
// PostgreSQL database that the workstations of a site share: one row of
// "local_config" per key (both texts) holding the document text, its
// revision and the time it was stored, and in "local_config_revision" the
// documents that writes replaced (the history). Every store sends a change
// notice (see PostgresChangeFeed), and one that changes the document keeps
// the one it replaces, both in its transaction; the notice is delivered
// when it commits. Writes of one key take the key's lock, so that they
// follow one another and each keeps what the one before it stored.
//
// A host that loads, changes and saves a user's settings while other
// workstations may do the same brackets the three in BeginExclusive and
// Commit: one transaction holding an advisory lock on the user's key, so
// that such runs follow one another and none loses another's change, and a
// run that fails anywhere stores nothing.
//
// Owned by PostgresDBManager; the connection lives as long as the table.
// Texts must be valid in the database's encoding and hold no NUL byte;
// others are refused with the reason.
#pragma once

#include <host/LocalDBManager.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LocalConfigHistory.h"
#include "PostgresConnection.h"
#include "WorkstationConfigTable.h"

namespace LocalDBLogical {

class PostgresConfigTable final : public ILocalConfigTable,
                                  public ILocalConfigHistory,
                                  public IFieldScopeSettings {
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
  // Why the last operation that failed did, naming the server.
  const std::string& LastError() const override;
  // How many operations have failed so far; a host compares the count
  // before and after a call of the plugin, which does not pass on every
  // failure of the table.
  std::size_t FailureCount() const;
  // "PostgreSQL server at host 'HOST', port PORT, database 'NAME'".
  std::string ServerText() const;
  // The URI with its password masked.
  std::string MaskedUri() const;

  // 0 when the query ran (text empty when nothing is stored), -1 on error.
  int QueryConfig(const LocalConfigKey& key, std::string& text) override;
  // Both leave exactly `text` stored under the key, whether a row existed or
  // not, so that two first logins racing both succeed. 0: stored (at once,
  // or at Commit inside BeginExclusive), -1: not stored. A write that
  // follows a failed query of the same key is refused until a query of it
  // succeeds: a caller that could not read what is stored must not replace
  // it unseen. Writing the text already stored changes nothing.
  int InsertConfig(const LocalConfigKey& key, const std::string& text) override;
  int UpdateConfig(const LocalConfigKey& key, const std::string& text) override;

  int ListRevisions(const LocalConfigKey& key, std::vector<ConfigRevision>& revisions) override;
  int QueryRevision(const LocalConfigKey& key, std::int64_t number, std::string& text) override;
  int QueryHistoryKeep(std::int64_t& keep) override;
  int SetHistoryKeep(std::int64_t keep) override;

  // The field scopes live in local_config_field_scope (schema version 3,
  // see PostgresFieldScope.cpp); a database of an older schema opened for
  // reading names none. HoldKey takes the key's lock inside the open
  // transaction (see BeginExclusive).
  int QueryFieldScopes(std::map<std::string, bool>& scopes) override;
  int StoreFieldScope(const std::string& field, bool workstation) override;
  int ListKeys(std::vector<LocalConfigKey>& keys) override;
  int HoldKey(const LocalConfigKey& key) override;

  // Starts a transaction that holds the key's lock until Commit or
  // Rollback, waiting (up to the statement timeout) for another connection
  // that holds it. False with LastError when that fails.
  bool BeginExclusive(const LocalConfigKey& key);
  // Ends the transaction. True when everything done in it is stored; false,
  // with the first failure in LastError, when nothing is.
  bool Commit();
  // Ends the transaction without storing anything done in it.
  void Rollback();
  bool InTransaction() const;

 private:
  // The one write path: the row and its change notice in one statement,
  // inside the open transaction if there is one.
  int Store(const LocalConfigKey& key, const std::string& text);
  // Runs one statement; outside a transaction a connection that the
  // server dropped is opened again and the statement tried once more. Null,
  // with LastError, on failure.
  // `script`: statements of the peer's own without values, sent as one
  // message (see PostgresConnection::ExecuteScript).
  PostgresConnection::Result Run(const char* doing, const std::string& sql,
                                 const std::vector<const std::string*>& values,
                                 bool script = false);
  // Runs `steps` (statements of m_connection, true when all succeeded) in a
  // transaction of their own; a connection the server dropped is opened
  // again and the whole tried once more. False with LastError.
  bool InOwnTransaction(const std::function<bool()>& steps);
  // Notes a failure inside a transaction, which the server has aborted:
  // the first one is the reason that Commit reports.
  void Failed();

  PostgresConnection m_connection;
  std::string m_lastError;
  std::size_t m_failures;
  bool m_readOnly;
  // False for a database of the schema before the history, opened for
  // reading only.
  bool m_hasHistory;
  bool m_inTransaction;
  bool m_transactionFailed;
  bool m_hasUnreadKey;
  LocalConfigKey m_unreadKey;
  // The lock ids of the keys locked so far on this connection.
  std::map<LocalConfigKey, std::string> m_lockIds;
  // Whether the database holds the field scope table: -1 not known yet.
  int m_hasFieldScopes = -1;
};

}  // namespace LocalDBLogical
