#include "LocalConfigTool.h"

#include <host/Host.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "DataDirectory.h"
#include "FileIdentity.h"
#include "InputDocument.h"
#include "PluginLocation.h"
#include "PluginLog.h"
#include "SectionCatalog.h"
#include "SectionFields.h"
#include "StoreAddress.h"
#include "TerminationSignals.h"
#include "TextTable.h"
#include "ToolError.h"

using namespace LocalConfigLogical;

namespace {

// Long enough for a queue of other runs on the same database to finish.
constexpr int kLockTimeoutMs = 120000;

std::string LoginName() {
  if (const passwd* entry = ::getpwuid(::geteuid())) {
    if (entry->pw_name && *entry->pw_name) return entry->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  throw ToolError::Failed("cannot tell the login name; give --user");
}

// Writes to the file `path`, or to standard output for an empty path or "-".
void WriteOutput(const std::string& text, const std::string& path) {
  if (path.empty() || path == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  out.close();
  if (!out) throw ToolError::Failed("cannot write '" + path + "': " + std::strerror(errno));
}

// "SECTION.FIELD" split at its first full stop.
std::pair<std::string, std::string> SplitFieldPath(const std::string& text, const char* expected) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
    throw ToolError::Usage(std::string("expected ") + expected + ", not '" + text + "'");
  }
  return {text.substr(0, dot), text.substr(dot + 1)};
}

template <class Interface>
Interface& SectionOf(ILocalConfig& service, LocalConfigType type, const char* name) {
  auto* section = dynamic_cast<Interface*>(service.GetConfigInterface(type));
  if (section == nullptr) {
    throw ToolError::Failed(std::string("the plugin offers no ") + name + " section");
  }
  return *section;
}

}  // namespace

LocalConfigTool::LocalConfigTool(const Invocation& invocation) : m_invocation(invocation) {}

LocalConfigTool::~LocalConfigTool() = default;

void LocalConfigTool::Run() {
  m_dataDir = DataDirectory::Resolve(m_invocation.dataDir);
  m_database =
      m_invocation.database.empty() ? m_dataDir + "/localconfig.db" : m_invocation.database;
  m_log = m_invocation.log.empty() ? m_dataDir + "/localconfig.log" : m_invocation.log;
  m_plugin = PluginLocation::Resolve(m_invocation.plugin);
  m_user = m_invocation.user.empty() ? LoginName() : m_invocation.user;
  m_server = m_invocation.server.empty() ? "localhost" : m_invocation.server;
  StoreAddress::Classify(m_database);

  static const std::map<std::string, void (LocalConfigTool::*)()> commands = {
      {"show", &LocalConfigTool::Show},     {"get", &LocalConfigTool::Get},
      {"set", &LocalConfigTool::Set},       {"list", &LocalConfigTool::List},
      {"reset", &LocalConfigTool::Reset},   {"import-default", &LocalConfigTool::ImportDefault},
      {"export", &LocalConfigTool::Export}, {"dump", &LocalConfigTool::Dump},
      {"load", &LocalConfigTool::Load},     {"alarm-types", &LocalConfigTool::AlarmTypes},
  };
  const auto command = commands.find(m_invocation.command);
  if (command == commands.end()) {
    throw ToolError::Usage("unknown command '" + m_invocation.command + "'");
  }
  (this->*command->second)();
}

void LocalConfigTool::OpenDatabase() {
  // SQLite keeps the journal and the lock file beside the name a database is
  // opened by, so runs through two hard links of it would neither wait for
  // each other nor see what a run killed through the other one committed.
  const std::uintmax_t names = FileIdentity::LinkCount(m_database);
  if (names > 1) {
    throw ToolError::Failed("database file '" + m_database + "' has " + std::to_string(names) +
                            " names (hard links); runs through different names could lose each "
                            "other's changes: keep one name (a symbolic link to it serves)");
  }
  if (!m_databaseManager.Open(m_database)) throw ToolError::Failed(m_databaseManager.LastError());
}

void LocalConfigTool::StartPlugin() {
  TerminationSignals::Defer();
  DataDirectory::Prepare(m_dataDir);
  OpenDatabase();
  m_lock.reset(new CommandLock(m_database, kLockTimeoutMs));
  {
    // The host's log quietly falls back to standard error when it cannot
    // write; a log file that cannot be written is refused here instead.
    std::ofstream probe(m_log, std::ios::app);
    if (!probe) {
      throw ToolError::Failed("cannot write log file '" + m_log + "': " + std::strerror(errno));
    }
  }
  PluginLog::SendTo(m_log);
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(m_dataDir);
  m_users.Login(m_user, m_server);
  m_host.reset(new PluginHost(m_plugin, {&m_users, &m_databaseManager}));
}

std::int32_t LocalConfigTool::LoadUserSettings() {
  const std::size_t failures = m_databaseManager.FailureCount();
  const std::int32_t loaded = Service().LoadLocalConfig(true);
  ThrowIfDatabaseFailed(failures, "cannot load the settings of " + UserText());
  if (loaded == -1) {
    throw ToolError::Failed("the plugin could not load the settings of " + UserText() +
                            " (see the log '" + m_log + "')");
  }
  TerminationSignals::ThrowIfReceived();
  return loaded;
}

void LocalConfigTool::Save(const char* doing) {
  const std::size_t failures = m_databaseManager.FailureCount();
  const std::int32_t stored = Service().SaveLocalConfig();
  if (stored != 1 || m_databaseManager.FailureCount() != failures) {
    throw ToolError::Failed(SaveFailure(doing, stored, failures));
  }
  TerminationSignals::ThrowIfReceived();
}

std::string LocalConfigTool::SaveFailure(const char* doing, std::int32_t stored,
                                         std::size_t databaseFailures) const {
  std::string reason = stored == -1 ? "the plugin could not save" : "the database refused them";
  if (m_databaseManager.FailureCount() != databaseFailures) {
    reason += ": " + m_databaseManager.LastError();
  }
  return std::string(doing) + ": the settings of " + UserText() + " were not stored (" + reason +
         ")";
}

void LocalConfigTool::ThrowIfDatabaseFailed(std::size_t failures, const std::string& doing) const {
  if (m_databaseManager.FailureCount() != failures) {
    throw ToolError::Failed(doing + ": " + m_databaseManager.LastError());
  }
}

void LocalConfigTool::RefuseOutputOntoTheDatabase(const std::string& file) const {
  if (file.empty() || file == "-") return;
  const std::string real = FileIdentity::Resolved(m_database);
  for (const std::string& own :
       {real, real + "-wal", real + "-shm", real + "-journal", CommandLock::PathFor(m_database)}) {
    if (FileIdentity::Same(file, own)) {
      throw ToolError::Failed(
          "'" + file + "' is " +
          (own == real ? std::string("the database") : "the file '" + own + "' of the database") +
          " '" + m_database + "'; nothing was written");
    }
  }
}

void LocalConfigTool::ReadAlarmTypeFile() {
  const std::string file = m_dataDir + "/AlarmTypeInfo.xml";
  const std::int32_t read = Service().LoadAlarmTypeInfo();
  if (read == -1) {
    throw ToolError::Failed("cannot read '" + file + "': missing or not well-formed XML");
  }
  if (read == 0) {
    throw ToolError::Failed("'" + file + "' lacks its MapFlashInfo or AlarmTypeInfo element");
  }
}

ILocalConfig& LocalConfigTool::Service() { return m_host->Service(); }

LocalDBLogical::LocalConfigKey LocalConfigTool::UserKey() const { return {m_user, m_server}; }

std::string LocalConfigTool::UserText() const {
  return "user '" + m_user + "' at '" + m_server + "'";
}

void LocalConfigTool::Show() {
  StartPlugin();
  LoadUserSettings();
  const std::size_t failures = m_databaseManager.FailureCount();
  std::string json;
  {
    const PluginLog::LogFileOnly routine;
    json = Service().LoadConfigInfoToJson();
  }
  ThrowIfDatabaseFailed(failures, "cannot read the stored settings of " + UserText());
  if (json.empty()) throw ToolError::Failed("nothing is stored for " + UserText());
  WriteOutput(json, std::string());
}

void LocalConfigTool::Get() {
  const auto path = SplitFieldPath(m_invocation.arguments[0], "SECTION.FIELD");
  const SectionAccess& section = SectionCatalog::Find(path.first);
  if (!section.HasField(path.second)) {
    throw ToolError::Failed("no such field '" + m_invocation.arguments[0] +
                            "' (see 'localconfig list " + path.first + "')");
  }
  StartPlugin();
  LoadUserSettings();
  // The per-type table comes from the alarm type file, not from the document.
  if (path.first == "Alarm" && path.second == "AlarmTypeInfo") ReadAlarmTypeFile();
  WriteOutput(section.Value(Service(), path.second) + "\n", std::string());
}

void LocalConfigTool::Set() {
  // Every assignment is checked before the database is touched, so that a
  // bad one changes nothing. Sections are changed in type order.
  std::vector<std::vector<Assignment>> bySection(SectionCatalog::All().size());
  for (const std::string& argument : m_invocation.arguments) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      throw ToolError::Usage("expected SECTION.FIELD=VALUE, not '" + argument + "'");
    }
    const auto path = SplitFieldPath(argument.substr(0, equals), "SECTION.FIELD=VALUE");
    const SectionAccess& section = SectionCatalog::Find(path.first);
    const Assignment assignment{path.second, argument.substr(equals + 1)};
    section.CheckAssignment(assignment);
    for (std::size_t i = 0; i < SectionCatalog::All().size(); ++i) {
      if (SectionCatalog::All()[i] == &section) bySection[i].push_back(assignment);
    }
  }

  StartPlugin();
  LoadUserSettings();
  // What the login load announced is delivered before the observer joins, so
  // that only the changes of this command are printed.
  m_host->FlushNotifications();
  for (const SectionAccess* section : SectionCatalog::All()) {
    section->Observe(Service(), m_recorder, true);
  }
  for (std::size_t i = 0; i < bySection.size(); ++i) {
    if (!bySection[i].empty()) SectionCatalog::All()[i]->Assign(Service(), bySection[i]);
  }
  const std::size_t failures = m_databaseManager.FailureCount();
  const std::int32_t stored = Service().SaveLocalConfig();
  m_host->FlushNotifications();
  for (const SectionAccess* section : SectionCatalog::All()) {
    section->Observe(Service(), m_recorder, false);
  }
  std::string lines;
  for (const std::string& line : m_recorder.Lines()) lines += line + "\n";
  WriteOutput(lines, std::string());
  if (stored != 1 || m_databaseManager.FailureCount() != failures) {
    throw ToolError::Failed(SaveFailure("set", stored, failures));
  }
  TerminationSignals::ThrowIfReceived();
}

void LocalConfigTool::List() {
  std::vector<const SectionAccess*> sections = SectionCatalog::All();
  if (!m_invocation.arguments.empty()) {
    sections = {&SectionCatalog::Find(m_invocation.arguments[0])};
  }
  StartPlugin();
  LoadUserSettings();
  Service().LoadAlarmTypeInfo();
  TextTable table({"FIELD", "TYPE", "CURRENT", "DEFAULT"});
  for (const SectionAccess* section : sections) {
    for (const FieldListing& field : section->List(Service())) {
      table.AddRow({field.name, field.type, field.current, field.defaultValue});
    }
  }
  WriteOutput(table.Render(), std::string());
}

void LocalConfigTool::Reset() {
  StartPlugin();
  LoadUserSettings();
  if (Service().ResetLocalConfig() != 0) {
    throw ToolError::Failed("the plugin could not reset the settings of " + UserText());
  }
  Save("reset");
  WriteOutput("reset the settings of " + UserText() + " to the built-in defaults\n", std::string());
}

void LocalConfigTool::ImportDefault() {
  const InputDocument input = InputDocument::Read(m_invocation.arguments[0]);
  // The plugin would make the built-in defaults of any JSON value that is
  // not an object the imported ones.
  std::string problem;
  if (!input.IsJsonObject(problem)) {
    throw ToolError::Failed(problem + " (not a JSON default configuration); nothing was imported");
  }
  StartPlugin();
  if (Service().SetDefualtLocalConfigInfos(input.Text(), m_invocation.version,
                                           m_invocation.checkVersion) != 0) {
    throw ToolError::Failed("'" + input.Name() +
                            "' is not a JSON default configuration (see the log '" + m_log + "')");
  }
  TerminationSignals::ThrowIfReceived();
  const std::int32_t loaded = LoadUserSettings();
  const std::string version = std::to_string(m_invocation.version);
  if (loaded == 0) {
    WriteOutput("stored the imported defaults (version " + version + ") as the settings of " +
                    UserText() + "\n",
                std::string());
  } else {
    WriteOutput("imported defaults version " + version + "; kept the stored settings of " +
                    UserText() +
                    (m_invocation.checkVersion ? " (not older than the defaults)\n"
                                               : " (no version check)\n"),
                std::string());
  }
}

void LocalConfigTool::Export() {
  const std::string file =
      m_invocation.arguments.empty() ? std::string() : m_invocation.arguments[0];
  RefuseOutputOntoTheDatabase(file);
  StartPlugin();
  LoadUserSettings();
  ILocalConfig& service = Service();
  GeneralConfigInfo general;
  VideoConfigInfo video;
  FileStorageInfo fileStorage;
  AlarmLinkInfo alarm;
  KeyConfigInfo key;
  TvWallConfigInfo tvWall;
  SectionOf<IGeneralConfig>(service, LocalConfigType::General, "General").GetConfig(general);
  SectionOf<IVideoConfig>(service, LocalConfigType::Video, "Video").GetConfig(video);
  SectionOf<IFileStorageConfig>(service, LocalConfigType::FileStorage, "FileStorage")
      .GetConfig(fileStorage);
  SectionOf<IAlarmConfig>(service, LocalConfigType::Alarm, "Alarm").GetConfig(alarm);
  SectionOf<IKeyConfig>(service, LocalConfigType::Key, "Key").GetConfig(key);
  SectionOf<ITvWallConfig>(service, LocalConfigType::TvWall, "TvWall").GetConfig(tvWall);
  const std::string json =
      service.PacketLocalConfigToJson(general, video, tvWall, alarm, fileStorage, key);
  if (json.empty()) throw ToolError::Failed("the plugin gave no JSON for the current records");
  WriteOutput(json, file);
}

void LocalConfigTool::Dump() {
  const std::string file =
      m_invocation.arguments.empty() ? std::string() : m_invocation.arguments[0];
  RefuseOutputOntoTheDatabase(file);
  // The copy is written whole or not begun.
  TerminationSignals::Defer();
  // A read: nothing is prepared, locked or created, and a database that the
  // user may only read serves.
  if (!m_databaseManager.OpenReadOnly(m_database)) {
    throw ToolError::Failed(m_databaseManager.LastError());
  }
  std::string text;
  if (m_databaseManager.GetLocalConfigTable()->QueryConfig(UserKey(), text) != 0) {
    throw ToolError::Failed(m_databaseManager.LastError());
  }
  if (text.empty()) throw ToolError::Failed("nothing is stored for " + UserText());
  WriteOutput(text, file);
}

void LocalConfigTool::Load() {
  const InputDocument input = InputDocument::Read(m_invocation.arguments[0]);
  std::string problem;
  const InputDocument::Form form = input.SettingsForm(problem);
  if (form == InputDocument::Form::None) {
    throw ToolError::Failed(problem +
                            " (neither a JSON object nor an XML document); nothing was stored");
  }
  StartPlugin();
  LocalDBLogical::ILocalConfigTable& table = *m_databaseManager.GetLocalConfigTable();
  std::string stored;
  if (table.QueryConfig(UserKey(), stored) != 0) {
    throw ToolError::Failed("cannot read the stored settings of " + UserText() + ": " +
                            m_databaseManager.LastError());
  }
  const int written = stored.empty() ? table.InsertConfig(UserKey(), input.Text())
                                     : table.UpdateConfig(UserKey(), input.Text());
  if (written != 0) throw ToolError::Failed(m_databaseManager.LastError());
  try {
    // The plugin stores the defaults in place of a document it cannot read;
    // the check above and the plugin share the rule, so this is a last guard.
    if (LoadUserSettings() == 0) {
      throw ToolError::Failed("the plugin could not read '" + input.Name() +
                              "' and stored the defaults in its place");
    }
    Save("load");
  } catch (const ToolError& error) {
    // A document that the plugin could not take must not stay behind in
    // place of the one that worked. A run stopped by a signal keeps what
    // its last step left, as a run stopped a moment later would.
    if (error.IsInterruption() || table.UpdateConfig(UserKey(), stored) != 0) throw;
    throw ToolError::Failed(std::string(error.what()) + "; the previous document was put back");
  }
  WriteOutput("loaded '" + input.Name() + "' (" +
                  (form == InputDocument::Form::LegacyXml ? "XML" : "JSON") +
                  ") as the settings of " + UserText() + " and stored them as JSON\n",
              std::string());
}

void LocalConfigTool::AlarmTypes() {
  StartPlugin();
  ReadAlarmTypeFile();
  AlarmLinkInfo alarm;
  SectionOf<IAlarmConfig>(Service(), LocalConfigType::Alarm, "Alarm").GetConfig(alarm);
  WriteOutput(AlarmTypeListing(alarm.AlarmTypeInfo), std::string());
}
