// The settings document table of the "LocalDBManager" peer, kept in a SQLite
// database file: one row per key (both texts) holding the document text, and
// beside it the history of each key's documents (SqliteHistory).
//
// Several processes may use one file at once. The file is put in write-ahead
// mode and every write is one immediate transaction that waits (busy timeout)
// for the others, so concurrent writers all succeed and the file stays sound.
// A table opened for reading only writes nothing and creates no file.
// Owned by SqliteDBManager; the connection lives as long as the table.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LocalConfigHistory.h"
#include "SitePolicyStore.h"
#include "WorkstationConfigTable.h"

struct sqlite3;
struct sqlite3_stmt;

namespace LocalDBLogical {

class SqliteHistory;

class ORQ_PEERS_API SqliteConfigTable final : public ILocalConfigTable,
                                public ILocalConfigHistory,
                                public IFieldScopeSettings,
                                public ISitePolicyStore {
 public:
  // How long one operation waits for other connections to let go of the file.
  static constexpr int kDefaultBusyTimeoutMs = 30000;

  SqliteConfigTable();
  ~SqliteConfigTable();
  SqliteConfigTable(const SqliteConfigTable&) = delete;
  SqliteConfigTable& operator=(const SqliteConfigTable&) = delete;

  // Opens the file, creating it and the tables when missing (a file of the
  // layout before the history gets the history's tables, one whose
  // revisions lack the author's columns gets them). False when the
  // file cannot be opened, is not a database, is not writable, holds a
  // table of another layout or a layout newer than this build's; LastError
  // then says which and why. A path is always a plain file name: no URI
  // forms, and ":memory:" is a file too.
  bool Open(const std::string& path, int busyTimeoutMs = kDefaultBusyTimeoutMs);
  // Opens an existing file for reading only, for a user who may only read
  // it: nothing is created (no database, no table, no -wal or -shm file)
  // and every write fails. False when the file does not exist, is not a
  // database or holds no settings table.
  bool OpenReadOnly(const std::string& path, int busyTimeoutMs = kDefaultBusyTimeoutMs);
  void Close();
  bool IsOpen() const;
  // Why the last operation that failed did, naming the file.
  const std::string& LastError() const override;
  // How many operations have failed so far. The plugin does not pass on
  // every failure of the table (a first login stores the defaults and
  // answers the same whether they were stored or not), so a host compares
  // this count before and after a call of the plugin to learn of them.
  std::size_t FailureCount() const;
  // How many of those failures were writes refused because another
  // connection had stored the key since this one read it.
  std::size_t ChangedSinceReadCount() const;
  // While held, the text a write compares with is the one the first query
  // of the key returned since the hold began, not the latest one: a host
  // brackets a load in it, so that the load's store (the defaults of a
  // first login, the plugin's own form of a legacy document) replaces only
  // the document the load itself read, although the plugin queries again
  // just before it writes.
  void HoldFirstRead(bool hold);
  // Who the documents this table stores are by (the role is PostgreSQL's
  // alone): asked at each write that changes a document, and kept with its
  // revision in the write's transaction. Set by the manager that owns the
  // table; until then every revision's author is unknown.
  void SetAuthorSource(std::function<RevisionAuthor()> author);

  // 0 when the query ran (text empty when nothing is stored), -1 on error.
  int QueryConfig(const LocalConfigKey& key, std::string& text) override;
  // Both leave exactly `text` stored under the key, whether a row existed or
  // not. The document replaced stays as a revision, in the same transaction;
  // writing the text already stored changes nothing. A write that follows a
  // successful query of the same key stores only while the stored document
  // is still the text that query returned (or already `text`): a row that
  // another process wrote between the two is not replaced; the write is
  // refused with kChangedSinceRead (see WriteRefusal.h), counted by
  // ChangedSinceReadCount, and the next write of the key compares again
  // until a query of it is made. 0: stored, -1: not stored.
  int InsertConfig(const LocalConfigKey& key, const std::string& text) override;
  int UpdateConfig(const LocalConfigKey& key, const std::string& text) override;

  int ListRevisions(const LocalConfigKey& key, std::vector<ConfigRevision>& revisions) override;
  int QueryRevision(const LocalConfigKey& key, std::int64_t number, std::string& text) override;
  int QueryHistoryKeep(std::int64_t& keep) override;
  int SetHistoryKeep(std::int64_t keep) override;

  // The field scopes live in local_config_field_scope (see
  // SqliteFieldScope.cpp); a file opened for reading that lacks the table
  // names none. A store's writes are transactions of their own, so
  // HoldKey has nothing to hold: runs on one file keep each other out with
  // their lock file.
  int QueryFieldScopes(std::map<std::string, bool>& scopes) override;
  int StoreFieldScope(const std::string& field, bool workstation) override;
  int ListKeys(std::vector<LocalConfigKey>& keys) override;
  int HoldKey(const LocalConfigKey& key) override;
  int QueryStoredDocument(const LocalConfigKey& key, std::string& text) override;
  int QuerySiteDefaults(std::string& text, std::int64_t& version) override;
  int StoreSiteDefaults(const std::string& text, std::int64_t version) override;

  // The site policy (see SqliteSitePolicy.cpp).
  int QueryPolicy(std::string& text) override;
  int StorePolicy(const std::string& expected, const std::string& next,
                  std::int64_t& revision) override;
  int ListPolicyRevisions(std::vector<PolicyRevision>& revisions) override;
  int TellKey(const LocalConfigKey& key) override;
  // What creates the scope table and marks the file with the layout it
  // brings (2); run inside a write transaction.
  static const char kCreateFieldScopeSchema[];
  // The site's defaults (see IFieldScopeSettings::StoreSiteDefaults).
  static const char kCreateSiteDefaultSchema[];
  // The site policy's revisions (local_config_policy) and the count of
  // each key's tellings (local_config_notice, see TellKey), which the change
  // feed reads beside the document; made together, in a new file and by the
  // first StorePolicy or TellKey of an older one.
  static const char kCreatePolicySchema[];

 private:
  // Brings a file of layout 1 to 2 (the scope table), in a write
  // transaction of its own. SQLITE_OK or the failing code.
  int AddFieldScopes();
  // Adds the author's columns to the revisions of a file made before they
  // were kept, in a write transaction of its own. SQLITE_OK or the failing
  // code.
  int AddAuthors();
  // What both openings begin with: the connection closed, the path and the
  // timeout kept; false (with the reason) for an empty path.
  bool Start(const std::string& path, int busyTimeoutMs);
  // Opens `name` with SQLite's `flags` and sets the connection up as every
  // statement of this class expects; false, closed, with the reason.
  bool Connect(const std::string& name, int flags);
  // Puts a message naming `what` failed and why into LastError.
  void Fail(const char* what);
  void Fail(const char* what, int code, const std::string& message);
  void Fail(const std::string& message);
  // True, with the reason in LastError, when the file was opened for
  // reading only (see OpenReadOnly): a write is refused before it is tried.
  bool RefusesWrites();
  // Opened without locks (see OpenReadOnly): false when the file may have
  // changed since it was opened, so that what was read may be torn.
  bool SnapshotHeld() const;
  // True, with the reason in LastError, when what was just read may be
  // torn (see SnapshotHeld): the caller drops it.
  bool RefusesTornRead();
  bool PrepareSchema();
  // Prepares the query and the store statement; false (and neither kept)
  // when the file holds no settings table of this layout.
  bool PrepareStatements();
  // Whether the file holds a table of that name.
  bool HasTable(const char* name);
  // Runs `step` while another connection holds the file, up to the timeout.
  template <class Step>
  int RetryWhileBusy(const Step& step);
  // In one write transaction: creates what is missing of the tables, unless
  // tables of these names and another layout are there (`foreign`). The
  // error code, and the message in `reason`.
  int CreateSchema(bool& foreign, std::string& reason);
  int Execute(const char* sql);
  int Store(const LocalConfigKey& key, const std::string& text);
  // The stored document, inside the caller's transaction; SQLITE_OK or the
  // failing code.
  int QueryCurrent(const LocalConfigKey& key, std::string& text);

  sqlite3* m_db;
  sqlite3_stmt* m_query;
  sqlite3_stmt* m_store;
  // The policy in force, prepared on first use once the file holds its table.
  sqlite3_stmt* m_policyQuery = nullptr;
  std::unique_ptr<SqliteHistory> m_history;
  bool m_hasHistory;  // false for a file of the layout before the history
  std::string m_path;
  std::string m_lastError;
  std::size_t m_failures;
  // The text each key's last query returned, until a write of the key
  // stores: what the write compares against.
  std::map<LocalConfigKey, std::string> m_readTexts;
  bool m_holdFirstRead = false;
  std::function<RevisionAuthor()> m_authorSource;
  std::size_t m_changedSinceRead;
  int m_busyTimeoutMs;
  // Set while the file is read without locks: its real name and what its
  // status was when it was opened.
  std::string m_snapshotFile;
  std::string m_snapshotState;
};

}  // namespace LocalDBLogical
