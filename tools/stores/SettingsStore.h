// The database a run keeps the settings in, as the tool uses it: a SQLite
// file (SqliteSettingsStore) or a PostgreSQL database that the workstations
// of a site share (PostgresSettingsStore). It opens the peer handed to the
// plugin, keeps other runs -- on this machine, or for a shared database on
// any machine -- from interleaving with this run's load-change-save of a
// user's settings, gives the change feed of `monitor`, and names the store in
// messages (a URI with its password masked). One per run, owned by the tool.
#pragma once

#include <ConfigChangeFeed.h>
#include <LocalConfigHistory.h>
#include <WorkstationCopyTable.h>
#include <WorkstationConfigTable.h>
#include <host/LocalDBManager.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class SettingsStore {
 public:
  // Whether a run may keep its change in this workstation's copy while a
  // shared database's server cannot be reached (--offline).
  enum class OfflineWrites { kRefused, kKept };
  // How the run's user was named: by --user, or as the login name.
  enum class UserNamed { kByOption, kByLoginName };

  // The store that a --db text names (see StoreAddress); throws ToolError
  // for a text that names none, or a URI libpq does not take, naming the
  // text by `source` ("--db" or "LOCALCONFIG_DB") and never quoting it.
  static std::unique_ptr<SettingsStore> For(const std::string& address, const std::string& source);

  virtual ~SettingsStore() = default;

  // Opens the store for a run that may change the settings, creating what
  // is missing. Throws ToolError with the store's reason.
  virtual void Open() = 0;
  // Opens an existing store for reading only: nothing is created or
  // written. Throws ToolError with the store's reason.
  virtual void OpenForReading() = 0;
  virtual LocalDBLogical::ILocalDBManager& Peer() = 0;
  // The open store's table.
  LocalDBLogical::ILocalConfigTable& Table();
  // The table as this workstation sees it, which the plugin is given: the
  // workstation's name, its view of a revision, the field scopes.
  virtual LocalDBLogical::WorkstationConfigTable& Workstation() = 0;
  // The program named as the author of every revision the store keeps
  // (see the peers' SetProgram).
  virtual void SetProgram(const std::string& program) = 0;
  // The history of the open store's documents.
  virtual LocalDBLogical::ILocalConfigHistory& History() = 0;
  // Failed operations of the table so far, and why the last one failed.
  virtual std::size_t FailureCount() const = 0;
  virtual const std::string& LastError() const = 0;
  // How many of those failures were writes refused, storing nothing,
  // because another connection had stored the settings since this run read
  // them (see the peers' WriteRefusal.h).
  virtual std::size_t ChangedSinceReadCount() const = 0;
  // From Start to Stop, a write compares with what the first query since
  // the start read (see the peers' HoldFirstRead): a load is bracketed in
  // it.
  virtual void StartHoldingFirstRead() = 0;
  virtual void StopHoldingFirstRead() = 0;
  // Whether the last failure was the server going away (a restart, a
  // dropped network) rather than a refusal; the store connects again by
  // itself on its next run. Never for a file.
  virtual bool ServerAway() { return false; }

  // Takes the run's lock: from here until EndRun no other run changes the
  // settings of `key` (waiting for one that does). Only a run that stores takes it: a run
  // that reads goes without, and reads what was last stored. Throws
  // ToolError.
  virtual void BeginRun(const LocalDBLogical::LocalConfigKey& key) = 0;
  // Makes what the run stored since BeginRun final, or throws ToolError
  // when none of it is stored.
  virtual void CommitRun() = 0;
  // Lets other runs in; what was not committed is dropped.
  virtual void EndRun() = 0;

  // Once `descriptor` (TerminationSignals::Descriptor) is readable, a wait
  // of the store for its server ends at once and the operation fails, the
  // change in progress dropped; the tool then takes the signal. A store
  // whose waits are the tool's own (the lock file of a SQLite database,
  // which watches the signals itself) has nothing to do.
  virtual void InterruptWaitsOn(int descriptor) { (void)descriptor; }

  // A feed of the stores of other connections (see ConfigChangeFeed),
  // opened but not yet watching. Throws ToolError.
  virtual std::unique_ptr<LocalDBLogical::ConfigChangeFeed> OpenFeed() = 0;

  // A store that the workstations of a site share keeps this workstation's
  // copy of each user's settings in `folder` (see WorkstationCopyTable), so
  // that a run works on while its server cannot be reached; `offlineWrites`
  // says whether a run may keep its change in the copy then. Before Open. A
  // file on this workstation keeps no copy.
  virtual void KeepCopy(const std::string& folder, const std::string& workstation,
                        OfflineWrites offlineWrites) {
    (void)folder;
    (void)workstation;
    (void)offlineWrites;
  }
  // After Open: whether the server could not be reached, and why.
  virtual bool Offline() const { return false; }
  virtual std::string OfflineReason() const { return std::string(); }
  // Sends what this workstation kept for `key` (see
  // WorkstationCopyTable::SendPending); after Open.
  virtual LocalDBLogical::SyncOutcome SendPending(const LocalDBLogical::LocalConfigKey& key) {
    (void)key;
    return LocalDBLogical::SyncOutcome();
  }
  // This workstation's copy of `key`: 0 read, 1 none (or no copy kept), -1
  // unreadable (LastError).
  virtual int ReadCopy(const LocalDBLogical::LocalConfigKey& key,
                       LocalDBLogical::CopyRecord& record) {
    (void)key;
    (void)record;
    return 1;
  }
  // Writes this workstation's copy of what the server gave the command's
  // loads and saves (see WorkstationCopyTable::WriteRemembered), which the
  // store leaves until the command has shown its result; also done when the
  // store goes. A copy that cannot be written is logged; nothing else is
  // told, the command having read or stored all the same.
  virtual void WriteCopy() {}
  // Where the copy of `key` is kept; empty when none is.
  virtual std::string CopyPath(const LocalDBLogical::LocalConfigKey& key) const {
    (void)key;
    return std::string();
  }

  // Why the store's address is not one it can open, without quoting it;
  // empty when it is (a URI libpq does not take is the one case).
  virtual std::string AddressProblem() const { return std::string(); }

  // Roles: a store that the workstations of a site share tells its roles
  // apart; a file on this workstation has none, and these do nothing.
  //
  // After Open or OpenForReading, and before any user's rows are read or
  // written: where the database keeps each role to the rows of its own name
  // (see SecureRows) and that binds this run's role, refuses, with
  // ToolError, a run for any other `user` (`named` says how the message
  // names it). Nothing while the server cannot be reached.
  virtual void KeepToOwnRows(const std::string& user, UserNamed named) {
    (void)user;
    (void)named;
  }
  // Whether the last failure was the server refusing for want of a
  // privilege (the run's role is not the one the change needs), and then
  // the server's words of it.
  virtual bool RefusedForPrivilege() { return false; }
  virtual std::string LastRefusal() { return std::string(); }
  // After Open: keeps each role to the rows of its own name, in one
  // transaction (see the peer's PostgresSecureScript.h); true, with
  // `report` saying what it did a line each, when stored; false with
  // LastError (and RefusedForPrivilege) when nothing was. A store without
  // roles secures nothing: false.
  virtual bool SecureRows(std::string& report) {
    (void)report;
    return false;
  }

  // The store as messages name it: "database 'PATH'" or "database 'URI'".
  virtual std::string Name() const = 0;
  // Files of the store that no output may overwrite, by their real names.
  virtual std::vector<std::string> Files() const = 0;
};
