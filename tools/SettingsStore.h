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
#include <WorkstationConfigTable.h>
#include <host/LocalDBManager.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class SettingsStore {
 public:
  // The store that a --db text names (see StoreAddress); throws ToolError
  // for a text that names none.
  static std::unique_ptr<SettingsStore> For(const std::string& address);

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
  // The history of the open store's documents.
  virtual LocalDBLogical::ILocalConfigHistory& History() = 0;
  // Failed operations of the table so far, and why the last one failed.
  virtual std::size_t FailureCount() const = 0;
  virtual const std::string& LastError() const = 0;

  // From here until EndRun no other run changes the settings of `key`
  // (waiting for one that does). Throws ToolError.
  virtual void BeginRun(const LocalDBLogical::LocalConfigKey& key) = 0;
  // Makes what the run stored since BeginRun final, or throws ToolError
  // when none of it is stored.
  virtual void CommitRun() = 0;
  // Lets other runs in; what was not committed is dropped.
  virtual void EndRun() = 0;

  // A feed of the stores of other connections (see ConfigChangeFeed),
  // opened but not yet watching. Throws ToolError.
  virtual std::unique_ptr<LocalDBLogical::ConfigChangeFeed> OpenFeed() = 0;

  // The store as messages name it: "database 'PATH'" or "database 'URI'".
  virtual std::string Name() const = 0;
  // Files of the store that no output may overwrite, by their real names.
  virtual std::vector<std::string> Files() const = 0;
};
