// One run of the tool: resolves the paths, opens the peers (the SQLite
// database and the one-user manager), loads the plugin when the command needs
// it, and carries out the command. Owns the peers, the lock and the plugin
// host; the plugin object goes first, the peers last.
#pragma once

#include <SingleUserManager.h>
#include <SqliteDBManager.h>

#include <memory>
#include <string>
#include <vector>

#include "ChangeRecorder.h"
#include "CommandLine.h"
#include "CommandLock.h"
#include "DocumentCheck.h"
#include "PluginHost.h"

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
  void Check();
  void History();
  void Diff();
  void Restore();

  void OpenDatabase();
  // Opens the database and takes the lock for a load-change-save.
  void OpenStore();
  // Logs the user in and loads the plugin on the open store.
  void LoadPlugin();
  // Both of the above.
  void StartPlugin();
  // What the client does after a login: the user's settings into the sections.
  void LoadUserSettings();
  // Saves the current records; throws ToolError naming what was being done.
  void Save(const char* doing);
  std::string SaveFailure(const char* doing, std::int32_t stored) const;
  // Stores `text` as the user's document the way `load` does: the plugin
  // loads it and saves it; a document it cannot take is replaced by the one
  // stored before. The plugin must be started.
  void StoreDocument(const std::string& text);
  // What `check` finds in `text`, worked out in a scratch process.
  std::vector<Finding> CheckDocument(const std::string& text) const;
  // Prints the findings on standard error, each naming `source`.
  static void ReportFindings(const std::string& source, const std::vector<Finding>& findings);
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
  LocalConfigLogical::ILocalConfig& Service();
  LocalDBLogical::LocalConfigKey UserKey() const;
  // "user 'NAME' at 'SERVER'"
  std::string UserText() const;

  Invocation m_invocation;
  std::string m_dataDir;
  std::string m_database;
  std::string m_log;
  std::string m_plugin;
  std::string m_user;
  std::string m_server;
  UserLogical::SingleUserManager m_users;
  LocalDBLogical::SqliteDBManager m_databaseManager;
  ChangeRecorder m_recorder;
  std::unique_ptr<CommandLock> m_lock;
  std::unique_ptr<PluginHost> m_host;
};
