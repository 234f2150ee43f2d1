// One run of the tool: resolves the paths, opens the peers (the settings
// store, a SQLite file or a PostgreSQL database, and the one-user manager),
// loads the plugin when the command needs it, and carries out the command.
// Owns the peers and the plugin host; the plugin object goes first, the
// peers last.
#pragma once

#include <SingleUserManager.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ChangeRecorder.h"
#include "CommandLine.h"
#include "DocumentCheck.h"
#include "DocumentFields.h"
#include "PluginHost.h"
#include "SettingsStore.h"
#include "ToolError.h"

class LocalConfigTool {
 public:
  explicit LocalConfigTool(const Invocation& invocation);
  ~LocalConfigTool();
  LocalConfigTool(const LocalConfigTool&) = delete;
  LocalConfigTool& operator=(const LocalConfigTool&) = delete;

  // Carries out the command; output goes to standard output. Throws
  // ToolError when the command is refused or fails.
  void Run();

 private:
  void Show();
  void Get();
  void Set();
  void List();
  void Reset();
  void ImportDefault();
  void Export();
  void Dump();
  void Load();
  void AlarmTypes();
  void Monitor();
  void Check();
  void History();
  void Diff();
  void Restore();
  void Sync();
  void Status();
  void Scope();
  // The site administrator's commands: `admin ACTION`, dispatched by
  // ACTION; each changes the database for every user.
  void Admin();
  void AdminSecure();
  // What to throw when a change of the whole database (`what` names it and
  // what it changes) failed: where the server refused it for want of a
  // privilege, that it needs the site administrator's role, with the
  // server's words; else the store's reason.
  ToolError DatabaseChangeRefused(const std::string& what);
  // Refuses a run for another user than the role's own where the database
  // keeps each role to its own rows (see SettingsStore::KeepToOwnRows).
  void KeepToOwnRows();

  // Whether a run keeps other runs out of the user's settings until it ends
  // (see SettingsStore::BeginRun and LoadUserSettings): the commands that
  // only read do not.
  enum class Hold { kUserSettings, kNothing };
  // StartPlugin's two steps. First the data directory is prepared, the
  // database opened and, as `hold` says, other runs kept out of the user's
  // settings until the run ends; from here on a termination signal waits for
  // the step in progress (see TerminationSignals). Then the user is logged in
  // and the plugin loaded.
  void OpenStore(Hold hold = Hold::kUserSettings);
  // Where this workstation keeps its copies of the settings of a shared
  // database: DATA_DIR/workstation-copy.
  std::string CopyFolder() const;
  void LoadPlugin();
  void StartPlugin(Hold hold = Hold::kUserSettings);
  // Makes what the run stored final (see SettingsStore::CommitRun); a
  // command calls it before it prints what it did.
  void CommitRun();
  // Loads the user's settings again as a run of its own: the load (which
  // takes the user's lock only if it has to store), CommitRun, EndRun.
  // Answers as LoadUserSettings.
  std::int32_t Reload();
  // What the client does after a login: the user's settings into the
  // sections. Answers what the plugin answered: 0 when it stored the
  // defaults in place of the user's document, 1 when it read the document.
  // A run that holds no lock takes it when the plugin's store was refused
  // because another run stored in between, and loads again under it.
  std::int32_t LoadUserSettings();
  // Saves the current records; throws ToolError naming what was being done.
  void Save(const char* doing);
  std::string SaveFailure(const char* doing, std::int32_t stored,
                          std::size_t databaseFailures) const;
  // Throws ToolError naming `doing` and the database's reason when one of
  // its operations failed since it had `failures` failures: the plugin's
  // answers do not tell every one (a first login answers alike whether its
  // defaults were stored or refused).
  void ThrowIfDatabaseFailed(std::size_t failures, const std::string& doing) const;
  // Stores `text` as the user's document the way `load` does: the plugin
  // loads it and saves it; a document it cannot take (`name` names it) is
  // replaced by the one stored before. The plugin must be started.
  void StoreDocument(const std::string& text, const std::string& name);
  // What `check` finds in `text`, worked out in a scratch process.
  std::vector<Finding> CheckDocument(const std::string& text) const;
  // Prints the findings on standard error, each naming `source`.
  static void ReportFindings(const std::string& source, const std::vector<Finding>& findings);
  // Opens the database for reading only (nothing is created or locked);
  // `forUser`: the run reads the user's rows (see KeepToOwnRows).
  void OpenDatabaseToRead(bool forUser = true);
  // The stored document; throws ToolError when nothing is stored.
  std::string StoredDocument();
  // The same, empty when nothing is stored.
  std::string StoredDocumentOrNothing();
  LocalDBLogical::ILocalConfigHistory& HistoryOfDatabase();
  // The user's revisions, newest first; throws ToolError when nothing is
  // stored.
  std::vector<LocalDBLogical::ConfigRevision> Revisions();
  // Throws ToolError naming the revision when there is none of that number.
  std::string RevisionText(std::int64_t number);
  // The same as this workstation reads it: its own values of the workstation
  // fields in place (see WorkstationConfigTable).
  std::string RevisionAsWorkstation(std::int64_t number);
  // The fields of stored revisions as `history` and `diff` compare them:
  // the plugin's reading of each, then the workstations' own values.
  std::vector<DocumentFields> RevisionFields(const std::vector<std::string>& texts);
  // The stored key names of the fields kept per workstation now.
  std::set<std::string> WorkstationFields();
  // Refuses an output file that is the database or one of its companion
  // files (write-ahead log, shared memory, journal, lock), by any name.
  void RefuseOutputOntoTheDatabase(const std::string& file) const;
  // The per-type table from the alarm type file into the alarm section;
  // throws ToolError when the file cannot be read.
  void ReadAlarmTypeFile();
  LocalConfigLogical::ILocalConfig& Service();
  LocalDBLogical::LocalConfigKey UserKey() const;
  // "user 'NAME' at 'SERVER'"
  std::string UserText() const;

  Invocation m_invocation;
  std::string m_dataDir;
  std::string m_database;
  // Whether m_database names a server the workstations share (a URI).
  bool m_shared = false;
  std::string m_log;
  std::string m_plugin;
  std::string m_user;
  std::string m_server;
  // This workstation's name (see WorkstationName).
  std::string m_workstation;
  UserLogical::SingleUserManager m_users;
  std::unique_ptr<SettingsStore> m_store;
  ChangeRecorder m_recorder;
  std::unique_ptr<PluginHost> m_host;
};
