// One run of the tool: resolves the paths, finds the command in the command
// table, opens what its entry needs (the settings store, a SQLite file or a
// PostgreSQL database, the run's lock, the one-user manager and the plugin,
// the user's settings), has the command's function do its work, and ends the
// run as the entry says. What the commands share lives here: the run's
// paths and names, its peers, and the steps that several commands take.
// Owns the peers and the plugin host; the plugin object goes first, the
// peers last.
#pragma once

#include <SingleUserManager.h>
#include <SitePolicy.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ChangeRecorder.h"
#include "CommandLine.h"
#include "CommandTable.h"
#include "DocumentCheck.h"
#include "DocumentFields.h"
#include "PluginHost.h"
#include "ScratchAnswer.h"
#include "SettingsStore.h"
#include "ToolError.h"

class ScratchStore;

// One stored key of the database, as `users` lists it and --all-users runs
// a command for each.
struct StoredUser {
  LocalDBLogical::LocalConfigKey key;
  // The current document's revision, and when it was stored (ISO 8601 UTC,
  // empty when not known), as `history` shows them.
  std::int64_t revision = 0;
  std::string storedAt;
  // The workstation that stored the current document; empty where the
  // database does not record it (a document stored before it did).
  std::string workstation;
};

class ToolRun {
 public:
  explicit ToolRun(const Invocation& invocation);
  ~ToolRun();
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  // Carries out the command as its table entry declares it; output goes
  // where the command says. Throws ToolError when the command is refused or
  // fails.
  void Carry();

  // Opens what the command's entry needs (see Need), each step once: a
  // command calls it when its own checks of its arguments are done, so that
  // a bad argument touches nothing. From the opening of the store on, a
  // termination signal waits for the step in progress (see
  // TerminationSignals).
  void Open();
  // Only the steps up to the store and the run's lock: for work in a scratch
  // process, which must start before the plugin starts a thread here. Open
  // then does the rest.
  void OpenStore();

  const Invocation& Given() const { return m_invocation; }
  const std::vector<std::string>& Arguments() const { return m_invocation.arguments; }
  SettingsStore& Store() { return *m_store; }
  PluginHost& Host() { return *m_host; }
  ChangeRecorder& Recorder() { return m_recorder; }
  LocalConfigLogical::ILocalConfig& Service();
  const std::string& DataDir() const { return m_dataDir; }
  // The database as resolved (--db, $LOCALCONFIG_DB or the default), with
  // any password it holds: for the environment of a run of this tool only.
  const std::string& Database() const { return m_database; }
  const std::string& Log() const { return m_log; }
  const std::string& Plugin() const { return m_plugin; }
  const std::string& Workstation() const { return m_workstation; }
  // Whether the database names a server the workstations share (a URI).
  bool Shared() const { return m_shared; }
  LocalDBLogical::LocalConfigKey UserKey() const;
  // "user 'NAME' at 'SERVER'"
  std::string UserText() const;
  // The same for any key: "user 'U' at 'S'", names shown as messages show them.
  static std::string KeyText(const LocalDBLogical::LocalConfigKey& key);

  // Makes what the run stored final (see SettingsStore::CommitRun).
  void CommitRun();
  // Loads the user's settings again as a run of its own: the load (which
  // takes the run's lock only if it has to store), CommitRun, EndRun.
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
  // What `work` answers on a scratch store of this run's plugin, data
  // directory and user, in a scratch process (see ScratchProcess).
  ScratchAnswer InScratchStore(
      const std::function<ScratchAnswer(ScratchStore& store)>& work) const;
  // What `check` finds in `text`, worked out in a scratch process.
  std::vector<Finding> CheckDocument(const std::string& text) const;
  // Prints the findings on standard error, each naming `source`.
  static void ReportFindings(const std::string& source, const std::vector<Finding>& findings);
  // The stored document as the plugin reads it; throws ToolError when
  // nothing is stored.
  std::string StoredDocument();
  // The same, empty when nothing is stored.
  std::string StoredDocumentOrNothing();
  // The stored document without the site policy's values: the user's own
  // of the locked fields, as a backup keeps them. Throws ToolError when
  // nothing is stored.
  std::string OwnDocument();
  // The user's revisions, newest first; throws ToolError when nothing is
  // stored.
  std::vector<LocalDBLogical::ConfigRevision> Revisions();
  // Every stored key with its current revision, sorted by user, then server
  // (bytewise, whatever the database's collation); empty when nothing is
  // stored. Throws ToolError with the store's reason.
  std::vector<StoredUser> StoredUsers();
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
  // What to throw when a change of the whole database (`what` names it and
  // what it changes) failed: where the server refused it for want of a
  // privilege, that it needs the site administrator's role, with the
  // server's words; else the store's reason.
  ToolError DatabaseChangeRefused(const std::string& what);
  // The fields the site policy in force locks, by stored key name, with
  // their values. Throws ToolError with the store's reason.
  LocalDBLogical::SitePolicy::Locks Locks();
  // Refuses a run for another user than the role's own where the database
  // keeps each role to its own rows (see SettingsStore::KeepToOwnRows).
  void KeepToOwnRows();
  // Where this workstation keeps its copies of the settings of a shared
  // database: DATA_DIR/workstation-copy.
  std::string CopyFolder() const;

 private:
  // The paths and names the run works with, and its store (not opened).
  void Resolve();
  // The plugin on the opened store, the user logged in.
  void LoadPlugin();
  // Writes the command's output, after the commit its entry asks for.
  void Finish(const CommandOutput& output);

  Invocation m_invocation;
  Needs m_needs = kNothing;
  bool m_storeOpened = false;
  bool m_opened = false;
  std::string m_dataDir;
  std::string m_database;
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
