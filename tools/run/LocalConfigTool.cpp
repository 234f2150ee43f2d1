#include "LocalConfigTool.h"

#include <fcntl.h>
#include <host/Host.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include <DocumentFieldNames.h>
#include <DocumentMerge.h>
#include <OwnerFiles.h>

#include "AssignmentCheck.h"
#include "DataDirectory.h"
#include "DocumentFields.h"
#include "FieldKeys.h"
#include "FileIdentity.h"
#include "InputDocument.h"
#include "PluginLocation.h"
#include "PluginLog.h"
#include "ScratchProcess.h"
#include "ScratchStore.h"
#include "SectionCatalog.h"
#include "SectionFields.h"
#include "ShownName.h"
#include "StoreAddress.h"
#include "TerminationSignals.h"
#include "TextTable.h"
#include "ToolError.h"
#include "WorkstationName.h"

using namespace LocalConfigLogical;

namespace {

// A load that has to store is tried again holding the user's lock after
// another run stored in between; under the lock a second refusal comes only
// from writers that keep no lock at all, and is reported.
constexpr int kLoadAttempts = 3;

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
  // A new file holds a user's settings: the owner's alone.
  if (!LocalDBLogical::OwnerFiles::Write(path, text)) {
    throw ToolError::Failed("cannot write '" + path + "': " + std::strerror(errno));
  }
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
  m_database = m_invocation.database;
  std::string databaseSource = "--db";
  if (m_database.empty()) {
    const char* fromEnvironment = std::getenv("LOCALCONFIG_DB");
    const bool given = fromEnvironment && *fromEnvironment;
    m_database = given ? fromEnvironment : m_dataDir + "/localconfig.db";
    databaseSource = given ? "LOCALCONFIG_DB" : "the default database";
  }
  m_log = m_invocation.log.empty() ? m_dataDir + "/localconfig.log" : m_invocation.log;
  m_plugin = PluginLocation::Resolve(m_invocation.plugin);
  m_user = m_invocation.user.empty() ? LoginName() : m_invocation.user;
  m_server = m_invocation.server.empty() ? "localhost" : m_invocation.server;
  m_workstation = WorkstationName::Resolve(m_invocation.workstation);
  // The peers' messages name fields as this tool does.
  LocalDBLogical::NameDocumentFieldsBy(&FieldKeys::FieldOf);
  m_shared = StoreAddress::Classify(m_database, databaseSource) == StoreAddress::Kind::PostgresUri;
  const bool shared = m_shared;
  m_store = SettingsStore::For(m_database, databaseSource);
  if (shared) {
    // PostgreSQL text is valid UTF-8 only (the plugin's own documents are
    // ASCII): a name that is not would fail inside the run, at the server.
    const struct {
      const std::string& value;
      bool given;
      const char* option;
      const char* fallback;
    } names[] = {{m_user, !m_invocation.user.empty(), "--user", "the login name"},
                 {m_server, !m_invocation.server.empty(), "--server", "the server name"},
                 {m_workstation, !m_invocation.workstation.empty(), "--workstation",
                  "the workstation name"}};
    for (const auto& name : names) {
      if (ShownName::IsValidUtf8(name.value)) continue;
      throw ToolError::Failed(std::string(name.given ? name.option : name.fallback) +
                              " is not valid UTF-8 text, which the PostgreSQL " +
                              m_store->Name() + " cannot hold; nothing was done");
    }
  }
  m_store->Workstation().SetWorkstation(m_workstation);

  static const std::map<std::string, void (LocalConfigTool::*)()> commands = {
      {"show", &LocalConfigTool::Show},       {"get", &LocalConfigTool::Get},
      {"set", &LocalConfigTool::Set},         {"list", &LocalConfigTool::List},
      {"reset", &LocalConfigTool::Reset},     {"import-default", &LocalConfigTool::ImportDefault},
      {"export", &LocalConfigTool::Export},   {"dump", &LocalConfigTool::Dump},
      {"load", &LocalConfigTool::Load},       {"alarm-types", &LocalConfigTool::AlarmTypes},
      {"monitor", &LocalConfigTool::Monitor}, {"check", &LocalConfigTool::Check},
      {"history", &LocalConfigTool::History}, {"diff", &LocalConfigTool::Diff},
      {"restore", &LocalConfigTool::Restore}, {"sync", &LocalConfigTool::Sync},
      {"status", &LocalConfigTool::Status},   {"scope", &LocalConfigTool::Scope},
      {"admin", &LocalConfigTool::Admin},
  };
  const auto command = commands.find(m_invocation.command);
  if (command == commands.end()) {
    throw ToolError::Usage("unknown command '" + m_invocation.command + "'");
  }
  (this->*command->second)();
}

void LocalConfigTool::StartPlugin(Hold hold) {
  OpenStore(hold);
  LoadPlugin();
}

void LocalConfigTool::OpenDatabaseToRead(bool forUser) {
  // A read: nothing is prepared, locked or created, and a database that the
  // user may only read serves.
  m_store->OpenForReading();
  if (forUser) KeepToOwnRows();
}

void LocalConfigTool::KeepToOwnRows() { m_store->KeepToOwnRows(m_user, !m_invocation.user.empty()); }

void LocalConfigTool::OpenStore(Hold hold) {
  TerminationSignals::Defer();
  m_store->InterruptWaitsOn(TerminationSignals::Descriptor());
  DataDirectory::Prepare(m_dataDir);
  const bool writes = CommandLine::Writes(m_invocation.command);
  m_store->KeepCopy(CopyFolder(), m_workstation, writes && m_invocation.offline);
  m_store->Open();
  // A change that nobody asked to keep on this workstation alone is
  // refused before anything is done.
  if (m_store->Offline() && writes && !m_invocation.offline) {
    throw ToolError::Failed(m_store->OfflineReason() +
                            "; nothing was changed (with --offline the change is kept on this "
                            "workstation and sent when the server answers again)");
  }
  KeepToOwnRows();
  {
    // The host's log quietly falls back to standard error when it cannot
    // write; a log file that cannot be written is refused here instead. A
    // new one is the owner's alone.
    const int probe = LocalDBLogical::OwnerFiles::Open(m_log, O_WRONLY | O_APPEND);
    if (probe < 0) {
      throw ToolError::Failed("cannot write log file '" + m_log + "': " + std::strerror(errno));
    }
    ::close(probe);
  }
  // Before the run begins: sending what this workstation kept tells of
  // the fields merged.
  PluginLog::SendTo(m_log);
  if (hold == Hold::kUserSettings) m_store->BeginRun(UserKey());
}

std::string LocalConfigTool::CopyFolder() const { return m_dataDir + "/workstation-copy"; }

void LocalConfigTool::LoadPlugin() {
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(m_dataDir);
  m_users.Login(m_user, m_server);
  m_host.reset(new PluginHost(m_plugin, {&m_users, &m_store->Peer()}));
}

std::int32_t LocalConfigTool::LoadUserSettings() {
  for (int attempt = 1;; ++attempt) {
    const std::size_t failures = m_store->FailureCount();
    const std::size_t changed = m_store->ChangedSinceReadCount();
    // The plugin reads the document, and queries again just before a
    // store of its own: the store must replace only what the load read.
    m_store->HoldFirstRead(true);
    std::int32_t loaded = 0;
    try {
      loaded = Service().LoadLocalConfig(true);
    } catch (...) {
      m_store->HoldFirstRead(false);
      throw;
    }
    m_store->HoldFirstRead(false);
    // A load that stores (the defaults of a first login, or in place of a
    // document it cannot read) and found that another run had stored the
    // settings since it read them stored nothing: it loads again holding
    // the user's lock, which keeps other runs' stores out from its read to
    // its store. A run that only reads never waits for that lock otherwise.
    if (attempt < kLoadAttempts && m_store->FailureCount() == failures + 1 &&
        m_store->ChangedSinceReadCount() == changed + 1) {
      m_store->BeginRun(UserKey());
      TerminationSignals::ThrowIfReceived();
      continue;
    }
    ThrowIfDatabaseFailed(failures, "cannot load the settings of " + UserText());
    if (loaded == -1) {
      throw ToolError::Failed("the plugin could not load the settings of " + UserText() +
                              " (see the log '" + m_log + "')");
    }
    TerminationSignals::ThrowIfReceived();
    return loaded;
  }
}

void LocalConfigTool::Save(const char* doing) {
  const std::size_t failures = m_store->FailureCount();
  const std::int32_t stored = Service().SaveLocalConfig();
  if (stored != 1 || m_store->FailureCount() != failures) {
    throw ToolError::Failed(SaveFailure(doing, stored, failures));
  }
  TerminationSignals::ThrowIfReceived();
}

std::string LocalConfigTool::SaveFailure(const char* doing, std::int32_t stored,
                                         std::size_t databaseFailures) const {
  std::string reason = stored == -1 ? "the plugin could not save" : "the database refused them";
  if (m_store->FailureCount() != databaseFailures) {
    reason += ": " + m_store->LastError();
  }
  return std::string(doing) + ": the settings of " + UserText() + " were not stored (" + reason +
         ")";
}

void LocalConfigTool::CommitRun() {
  m_store->CommitRun();
  TerminationSignals::ThrowIfReceived();
}

void LocalConfigTool::ThrowIfDatabaseFailed(std::size_t failures, const std::string& doing) const {
  if (m_store->FailureCount() != failures) {
    throw ToolError::Failed(doing + ": " + m_store->LastError());
  }
}

void LocalConfigTool::RefuseOutputOntoTheDatabase(const std::string& file) const {
  if (file.empty() || file == "-") return;
  const std::vector<std::string> files = m_store->Files();
  for (const std::string& own : files) {
    if (FileIdentity::Same(file, own)) {
      throw ToolError::Failed("'" + file + "' is " +
                              (own == files.front() ? std::string("the database")
                                                    : "the file '" + own + "' of the database") +
                              " '" + ShownName::Of(m_database) + "'; nothing was written");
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
  return "user '" + ShownName::Of(m_user) + "' at '" + ShownName::Of(m_server) + "'";
}

void LocalConfigTool::Show() {
  StartPlugin(Hold::kNothing);
  LoadUserSettings();
  const std::size_t failures = m_store->FailureCount();
  std::string json;
  {
    const PluginLog::LogFileOnly routine;
    json = Service().LoadConfigInfoToJson();
  }
  ThrowIfDatabaseFailed(failures, "cannot read the stored settings of " + UserText());
  if (json.empty()) throw ToolError::Failed("nothing is stored for " + UserText());
  CommitRun();
  WriteOutput(json, std::string());
}

void LocalConfigTool::Get() {
  const auto path = SplitFieldPath(m_invocation.arguments[0], "SECTION.FIELD");
  const SectionAccess& section = SectionCatalog::Find(path.first);
  if (!section.HasField(path.second)) {
    throw ToolError::Failed("no such field '" + m_invocation.arguments[0] +
                            "' (see 'localconfig list " + path.first + "')");
  }
  StartPlugin(Hold::kNothing);
  LoadUserSettings();
  // The per-type table comes from the alarm type file, not from the document.
  if (path.first == "Alarm" && path.second == "AlarmTypeInfo") ReadAlarmTypeFile();
  CommitRun();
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

  OpenStore(Hold::kUserSettings);
  // A value that the plugin would store otherwise than given is refused
  // before anything is changed; the plugin itself tells, on a scratch store.
  const std::string document = StoredDocumentOrNothing();
  const std::string refusals = ScratchProcess::Run([&] {
    ScratchStore store(m_plugin, m_dataDir, UserKey());
    std::string lines;
    for (const std::string& line : AssignmentCheck(store).Check(document, bySection)) {
      lines += "\n  " + line;
    }
    return lines;
  });
  if (!refusals.empty()) throw ToolError::Failed("set refused, nothing was changed:" + refusals);
  LoadPlugin();
  LoadUserSettings();
  // What the login load announced is delivered before the observer joins, so
  // that only the changes of this command are printed.
  m_host->FlushNotifications();
  for (const SectionAccess* section : SectionCatalog::All()) {
    section->StartObserving(Service(), m_recorder);
  }
  for (std::size_t i = 0; i < bySection.size(); ++i) {
    if (!bySection[i].empty()) SectionCatalog::All()[i]->Assign(Service(), bySection[i]);
  }
  const std::size_t failures = m_store->FailureCount();
  const std::int32_t stored = Service().SaveLocalConfig();
  m_host->FlushNotifications();
  for (const SectionAccess* section : SectionCatalog::All()) {
    section->StopObserving(Service(), m_recorder);
  }
  // Observers have heard of the changes whether they were stored or not,
  // so the lines are printed either way.
  std::string failure;
  if (stored != 1 || m_store->FailureCount() != failures) {
    failure = SaveFailure("set", stored, failures);
  } else {
    try {
      m_store->CommitRun();
    } catch (const ToolError& error) {
      failure = "set: the settings of " + UserText() + " were not stored (" + error.what() + ")";
    }
  }
  std::string lines;
  for (const std::string& line : m_recorder.Lines()) lines += line + "\n";
  WriteOutput(lines, std::string());
  if (!failure.empty()) throw ToolError::Failed(failure);
  TerminationSignals::ThrowIfReceived();
}

void LocalConfigTool::List() {
  std::vector<const SectionAccess*> sections = SectionCatalog::All();
  if (!m_invocation.arguments.empty()) {
    sections = {&SectionCatalog::Find(m_invocation.arguments[0])};
  }
  StartPlugin(Hold::kNothing);
  LoadUserSettings();
  Service().LoadAlarmTypeInfo();
  // A field kept per workstation says so in its type: its value is this
  // workstation's own.
  const std::set<std::string> workstationFields = WorkstationFields();
  TextTable table({"FIELD", "TYPE", "CURRENT", "DEFAULT"});
  for (const SectionAccess* section : sections) {
    for (const FieldListing& field : section->List(Service())) {
      const bool own = workstationFields.count(FieldKeys::StoredKeyOf(field.name)) != 0;
      table.AddRow({field.name, own ? field.type + " (workstation)" : field.type, field.current,
                    field.defaultValue});
    }
  }
  CommitRun();
  WriteOutput(table.Render(), std::string());
}

void LocalConfigTool::Reset() {
  StartPlugin();
  LoadUserSettings();
  if (Service().ResetLocalConfig() != 0) {
    throw ToolError::Failed("the plugin could not reset the settings of " + UserText());
  }
  Save("reset");
  CommitRun();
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
  ReportFindings(input.Name(), CheckDocument(input.Text()));
  StartPlugin();
  if (Service().SetDefualtLocalConfigInfos(input.Text(), m_invocation.version,
                                           m_invocation.checkVersion) != 0) {
    throw ToolError::Failed("'" + input.Name() +
                            "' is not a JSON default configuration (see the log '" + m_log + "')");
  }
  TerminationSignals::ThrowIfReceived();
  const std::int32_t loaded = LoadUserSettings();
  CommitRun();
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
  StartPlugin(Hold::kNothing);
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
  CommitRun();
  WriteOutput(json, file);
}

void LocalConfigTool::Dump() {
  const std::string file =
      m_invocation.arguments.empty() ? std::string() : m_invocation.arguments[0];
  RefuseOutputOntoTheDatabase(file);
  // The copy is written whole or not begun.
  TerminationSignals::Defer();
  m_store->InterruptWaitsOn(TerminationSignals::Descriptor());
  OpenDatabaseToRead();
  WriteOutput(m_invocation.hasRevision ? RevisionAsWorkstation(m_invocation.revision)
                                       : StoredDocument(),
              file);
}

void LocalConfigTool::Load() {
  const InputDocument input = InputDocument::Read(m_invocation.arguments[0]);
  std::string problem;
  const InputDocument::Form form = input.SettingsForm(problem);
  if (form == InputDocument::Form::None) {
    throw ToolError::Failed(problem +
                            " (neither a JSON object nor an XML document); nothing was stored");
  }
  ReportFindings(input.Name(), CheckDocument(input.Text()));
  StartPlugin();
  StoreDocument(input.Text(), "'" + input.Name() + "'");
  CommitRun();
  WriteOutput("loaded '" + input.Name() + "' (" +
                  (form == InputDocument::Form::LegacyXml ? "XML" : "JSON") +
                  ") as the settings of " + UserText() + " and stored them as JSON\n",
              std::string());
}

void LocalConfigTool::StoreDocument(const std::string& text, const std::string& name) {
  LocalDBLogical::ILocalConfigTable& table = m_store->Table();
  std::string stored;
  if (table.QueryConfig(UserKey(), stored) != 0) {
    throw ToolError::Failed("cannot read the stored settings of " + UserText() + ": " +
                            m_store->LastError());
  }
  const int written =
      stored.empty() ? table.InsertConfig(UserKey(), text) : table.UpdateConfig(UserKey(), text);
  if (written != 0) throw ToolError::Failed(m_store->LastError());
  try {
    // The plugin stores the defaults in place of a document it cannot read;
    // the callers checked the text with the plugin's own rule beforehand, so
    // this is a last guard.
    if (LoadUserSettings() == 0) {
      throw ToolError::Failed("the plugin could not read " + name +
                              " and stored the defaults in its place");
    }
    Save("load");
  } catch (const ToolError& error) {
    // A document that the plugin could not take must not stay behind in
    // place of the one that worked. A run stopped by a signal keeps what
    // its last step left, as a run stopped a moment later would.
    if (error.IsInterruption() || table.UpdateConfig(UserKey(), stored) != 0) throw;
    throw ToolError::Failed(std::string(error.what()) + "; the previous document was put back");
  }
}

std::vector<Finding> LocalConfigTool::CheckDocument(const std::string& text) const {
  return DocumentCheck::Decode(ScratchProcess::Run([&] {
    ScratchStore store(m_plugin, m_dataDir, UserKey());
    return DocumentCheck::Encode(DocumentCheck(store).Check(text));
  }));
}

void LocalConfigTool::ReportFindings(const std::string& source,
                                     const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    std::fprintf(stderr, "localconfig: %s: %s: %s\n", source.c_str(), finding.place.c_str(),
                 finding.message.c_str());
  }
}

std::string LocalConfigTool::StoredDocumentOrNothing() {
  std::string text;
  if (m_store->Table().QueryConfig(UserKey(), text) != 0) {
    throw ToolError::Failed(m_store->LastError());
  }
  return text;
}

std::string LocalConfigTool::StoredDocument() {
  const std::string text = StoredDocumentOrNothing();
  if (text.empty()) throw ToolError::Failed("nothing is stored for " + UserText());
  return text;
}

LocalDBLogical::ILocalConfigHistory& LocalConfigTool::HistoryOfDatabase() {
  return m_store->History();
}

std::vector<LocalDBLogical::ConfigRevision> LocalConfigTool::Revisions() {
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  if (HistoryOfDatabase().ListRevisions(UserKey(), revisions) != 0) {
    throw ToolError::Failed(HistoryOfDatabase().LastError());
  }
  if (revisions.empty() || !revisions.front().current) {
    throw ToolError::Failed("nothing is stored for " + UserText());
  }
  return revisions;
}

std::string LocalConfigTool::RevisionText(std::int64_t number) {
  std::string text;
  const int found = HistoryOfDatabase().QueryRevision(UserKey(), number, text);
  if (found < 0) throw ToolError::Failed(HistoryOfDatabase().LastError());
  if (found > 0) {
    throw ToolError::Failed("the settings of " + UserText() + " have no revision " +
                            std::to_string(number) + " (see 'localconfig history')");
  }
  return text;
}

std::string LocalConfigTool::RevisionAsWorkstation(std::int64_t number) {
  std::string text;
  if (m_store->Workstation().ReadAsWorkstation(RevisionText(number), text) != 0) {
    throw ToolError::Failed(m_store->LastError());
  }
  return text;
}

std::set<std::string> LocalConfigTool::WorkstationFields() {
  std::set<std::string> fields;
  if (m_store->Workstation().WorkstationFields(fields) != 0) {
    throw ToolError::Failed(m_store->LastError());
  }
  return fields;
}

std::vector<DocumentFields> LocalConfigTool::RevisionFields(const std::vector<std::string>& texts) {
  std::vector<std::string> roaming;
  for (const std::string& text : texts) roaming.push_back(DocumentFields::RoamingText(text));
  std::vector<DocumentFields> fields = DocumentFields::Decode(ScratchProcess::Run([&] {
    ScratchStore store(m_plugin, m_dataDir, UserKey());
    return DocumentFields::Encode(DocumentFields::Read(store, roaming));
  }));
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) {
    DocumentFields::AddWorkstationValues(texts[i], fields[i]);
  }
  return fields;
}

void LocalConfigTool::Check() {
  std::string text;
  std::string source;
  if (m_invocation.arguments.empty()) {
    OpenDatabaseToRead();
    text = StoredDocument();
    source = "the stored document of " + UserText();
  } else {
    const InputDocument input = InputDocument::Read(m_invocation.arguments[0]);
    text = input.Text();
    source = "'" + input.Name() + "'";
  }
  std::string lines;
  const std::vector<Finding> findings = CheckDocument(text);
  for (const Finding& finding : findings) lines += finding.place + ": " + finding.message + "\n";
  WriteOutput(lines, std::string());
  if (!findings.empty()) {
    throw ToolError::Failed("the plugin reads " + source + " otherwise than written (" +
                            std::to_string(findings.size()) +
                            (findings.size() == 1 ? " finding)" : " findings)"));
  }
}

namespace {

std::string UnreadableRevision(std::int64_t number) {
  const std::string n = std::to_string(number);
  return "revision " + n +
         " is unreadable: the plugin cannot read it and would replace it by the defaults "
         "(its text: 'localconfig dump --revision " +
         n + "')";
}

}  // namespace

void LocalConfigTool::History() {
  if (m_invocation.hasKeep) {
    m_store->Open();
    if (HistoryOfDatabase().SetHistoryKeep(m_invocation.keep) != 0) {
      throw DatabaseChangeRefused("history --keep changes every user's history");
    }
    WriteOutput("the " + m_store->Name() + " keeps " + std::to_string(m_invocation.keep) +
                    (m_invocation.keep == 1 ? " revision" : " revisions") +
                    " of each user's settings besides the current document\n",
                std::string());
    return;
  }
  m_store->KeepCopy(CopyFolder(), m_workstation, false);
  OpenDatabaseToRead();
  const std::vector<LocalDBLogical::ConfigRevision> revisions = Revisions();
  std::vector<std::string> texts;
  for (const auto& revision : revisions) texts.push_back(RevisionText(revision.number));
  const std::vector<DocumentFields> fields = RevisionFields(texts);
  // One line per revision and nothing else, so that scripts can read it.
  TextTable table;
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    const auto& revision = revisions[i];
    std::string changes;
    if (!fields[i].readable) {
      changes = "unreadable";
    } else if (i + 1 == revisions.size()) {
      changes = revision.number == 1 ? "(first revision)" : "(earlier revisions not kept)";
    } else if (!fields[i + 1].readable) {
      changes = "(after an unreadable revision)";
    } else {
      for (const std::string& change : DocumentFields::Changes(fields[i + 1], fields[i])) {
        changes += (changes.empty() ? "" : ", ") + change;
      }
      if (changes.empty()) changes = "(no field changed)";
    }
    if (revision.merged) {
      changes = "merged" +
                (revision.mergedBy.empty() ? std::string() : " at " + revision.mergedBy) + ": " +
                changes;
    }
    table.AddRow({std::to_string(revision.number),
                  revision.storedAt.empty() ? "unknown" : revision.storedAt,
                  std::to_string(revision.size), changes});
  }
  WriteOutput(table.Render(), std::string());
}

void LocalConfigTool::Diff() {
  const std::vector<std::string>& arguments = m_invocation.arguments;
  std::vector<std::int64_t> numbers;
  for (const std::string& argument : arguments) {
    numbers.push_back(CommandLine::RevisionNumber(argument, "diff"));
  }
  OpenDatabaseToRead();
  const std::vector<LocalDBLogical::ConfigRevision> revisions = Revisions();
  if (numbers.empty()) {
    if (revisions.size() < 2) {
      throw ToolError::Failed("the settings of " + UserText() +
                              " have no revision before the current one");
    }
    numbers.push_back(revisions[1].number);
  }
  if (numbers.size() == 1) numbers.push_back(revisions.front().number);
  const std::vector<std::string> texts = {RevisionText(numbers[0]), RevisionText(numbers[1])};
  const std::vector<DocumentFields> fields = RevisionFields(texts);
  for (std::size_t i = 0; i < 2; ++i) {
    if (!fields[i].readable) throw ToolError::Failed(UnreadableRevision(numbers[i]));
  }
  std::string lines;
  for (const std::string& change : DocumentFields::Changes(fields[0], fields[1])) {
    lines += change + "\n";
  }
  WriteOutput(lines, std::string());
}

void LocalConfigTool::Restore() {
  const std::int64_t number = CommandLine::RevisionNumber(m_invocation.arguments[0], "restore");
  OpenStore(Hold::kUserSettings);
  // The revision as this workstation read it: stored through the table, it
  // changes this workstation's own values and leaves the others' as they are.
  const std::string text = RevisionAsWorkstation(number);
  const std::string answer = ScratchProcess::Run([&] {
    ScratchStore store(m_plugin, m_dataDir, UserKey());
    if (store.Load(text) != 1) return std::string();
    return DocumentCheck::Encode(DocumentCheck(store).Check(text));
  });
  if (answer.empty()) throw ToolError::Failed(UnreadableRevision(number));
  ReportFindings("revision " + std::to_string(number), DocumentCheck::Decode(answer));
  LoadPlugin();
  StoreDocument(text, "revision " + std::to_string(number));
  CommitRun();
  const std::vector<LocalDBLogical::ConfigRevision> revisions = Revisions();
  WriteOutput("restored revision " + std::to_string(number) + " as the settings of " + UserText() +
                  " (now revision " + std::to_string(revisions.front().number) + ")\n",
              std::string());
}

void LocalConfigTool::Scope() {
  struct Move {
    std::string field;
    std::string storedKey;
    bool workstation;
  };
  std::vector<Move> moves;
  for (const std::string& argument : m_invocation.arguments) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      throw ToolError::Usage("expected SECTION.FIELD=workstation or SECTION.FIELD=roaming, not '" +
                             argument + "'");
    }
    const std::string field = argument.substr(0, equals);
    const auto path = SplitFieldPath(field, "SECTION.FIELD=workstation");
    const SectionAccess& section = SectionCatalog::Find(path.first);
    if (!section.HasField(path.second)) {
      throw ToolError::Failed("no such field '" + field + "' (see 'localconfig list " +
                              path.first + "')");
    }
    const std::string scope = argument.substr(equals + 1);
    if (scope != "workstation" && scope != "roaming") {
      throw ToolError::Failed(field + " is kept either per 'workstation' or 'roaming', not '" +
                              scope + "'");
    }
    const std::string storedKey = FieldKeys::StoredKeyOf(field);
    if (storedKey.empty()) {
      throw ToolError::Failed(field + " is not one key of the stored document and cannot be kept "
                              "per workstation");
    }
    moves.push_back({field, storedKey, scope == "workstation"});
  }
  if (moves.empty()) {
    // The field scopes are the site's, no user's.
    OpenDatabaseToRead(false);
    const std::set<std::string> fields = WorkstationFields();
    std::string lines;
    for (const FieldKey& key : FieldKeys::All()) {
      if (fields.count(key.storedKey) != 0) lines += key.field + "\n";
    }
    WriteOutput(lines, std::string());
    return;
  }
  OpenStore(Hold::kUserSettings);
  std::string lines;
  for (const Move& move : moves) {
    const int moved = m_store->Workstation().SetFieldScope(move.storedKey, move.workstation);
    if (moved < 0) {
      if (m_store->RefusedForPrivilege()) {
        throw DatabaseChangeRefused("scope changes where every user's fields are kept");
      }
      throw ToolError::Failed("cannot change the scope of " + move.field + ": " +
                              m_store->LastError());
    }
    TerminationSignals::ThrowIfReceived();
    if (moved > 0) {
      lines += move.field + (move.workstation ? " was already kept per workstation\n"
                                              : " already roamed\n");
    } else if (move.workstation) {
      lines += move.field + " is now kept per workstation, each starting from its roaming value\n";
    } else {
      lines += move.field + " roams now, with the value of workstation '" + m_workstation + "'\n";
    }
  }
  CommitRun();
  WriteOutput(lines, std::string());
}

ToolError LocalConfigTool::DatabaseChangeRefused(const std::string& what) {
  if (m_store->RefusedForPrivilege()) {
    return ToolError::Failed(what + ": it needs the site administrator's role (" +
                             m_store->LastRefusal() + ")");
  }
  return ToolError::Failed(m_store->LastError());
}

void LocalConfigTool::Admin() {
  // The actions are declared with their help in CommandLine's kAdminCommands;
  // here each one's work, and what it changes, for a refusal.
  static const struct {
    const char* name;
    void (LocalConfigTool::*run)();
  } actions[] = {
      {"secure", &LocalConfigTool::AdminSecure},
  };
  for (const auto& action : actions) {
    if (m_invocation.arguments[0] == action.name) return (this->*action.run)();
  }
  throw ToolError::Usage("unknown admin action '" + m_invocation.arguments[0] + "'");
}

void LocalConfigTool::AdminSecure() {
  if (!m_shared) {
    throw ToolError::Failed(m_store->Name() + " is a file of this workstation, which has no "
                                              "roles to keep apart; nothing was changed");
  }
  TerminationSignals::Defer();
  m_store->InterruptWaitsOn(TerminationSignals::Descriptor());
  // The tables are made or brought to this version first: what is secured
  // is what the workstations use.
  m_store->Open();
  std::string report;
  if (!m_store->SecureRows(report)) {
    throw DatabaseChangeRefused(
        "admin secure changes which of every user's settings each role may read and change");
  }
  TerminationSignals::ThrowIfReceived();
  WriteOutput(report, std::string());
}

void LocalConfigTool::AlarmTypes() {
  StartPlugin(Hold::kNothing);
  ReadAlarmTypeFile();
  AlarmLinkInfo alarm;
  SectionOf<IAlarmConfig>(Service(), LocalConfigType::Alarm, "Alarm").GetConfig(alarm);
  CommitRun();
  WriteOutput(AlarmTypeListing(alarm.AlarmTypeInfo), std::string());
}

void LocalConfigTool::Monitor() {
  std::vector<const SectionAccess*> sections;
  std::set<const SectionAccess*> named;
  for (const std::string& name : m_invocation.arguments) {
    const SectionAccess* section = &SectionCatalog::Find(name);
    if (named.insert(section).second) sections.push_back(section);
  }
  if (sections.empty()) sections = SectionCatalog::All();
  const std::int64_t limit = m_invocation.hasCount ? m_invocation.count : 0;

  // The run holds the store only while it loads, so that other runs go on.
  StartPlugin(Hold::kNothing);
  const std::unique_ptr<LocalDBLogical::ConfigChangeFeed> feed = m_store->OpenFeed();
  // Watching before the first load: a change stored in between is not lost.
  if (!feed->Watch(UserKey())) throw ToolError::Failed(feed->LastError());
  struct Unobserve {
    LocalConfigTool& tool;
    const std::vector<const SectionAccess*>& sections;
    bool active = false;
    ~Unobserve() {
      if (!active) return;
      for (const SectionAccess* section : sections) {
        section->StopObserving(tool.Service(), tool.m_recorder);
      }
    }
  } unobserve{*this, sections};
  try {
    // The tool's thread plays the UI thread: the monitor waits for nothing
    // else. A first login stores the defaults; loading what was stored then
    // announces what differs from them (the alarm tables as the alarm type
    // files give them), which is no change of another process either.
    if (Reload() == 0) Reload();
    m_host->DeliverNotificationsHere();
    for (const SectionAccess* section : sections) section->StartObserving(Service(), m_recorder);
    unobserve.active = true;
    std::fprintf(stderr, "localconfig: watching the settings of %s in %s\n", UserText().c_str(),
                 m_store->Name().c_str());
    std::size_t printed = 0;
    // A reload that met the server away is owed, and tried again when the
    // feed is back, or after a pause should the feed not have lost its own
    // connection. While the feed is away no reload is tried: the table's
    // connecting again waits, and would hold up SIGINT and SIGTERM.
    bool reloadOwed = false;
    bool feedAway = false;
    int retryMs = LocalDBLogical::ConfigChangeFeed::kFirstRetryMs;
    using Wake = LocalDBLogical::ConfigChangeFeed::Wake;
    while (limit == 0 || printed < static_cast<std::size_t>(limit)) {
      const int timeoutMs = reloadOwed && !feedAway ? retryMs : -1;
      switch (feed->Wait(timeoutMs, TerminationSignals::Descriptor())) {
        case Wake::Changed:
          break;
        case Wake::Lost:
          feedAway = true;
          std::fprintf(stderr, "localconfig: %s; reconnecting\n", feed->LastError().c_str());
          continue;
        case Wake::Back:
          feedAway = false;
          // What was stored meanwhile is taken in by one load.
          std::fprintf(stderr, "localconfig: reconnected to %s\n", feed->ServerText().c_str());
          // The server answers again: what this workstation kept meanwhile
          // is sent now, and the load below reads the server, not the copy.
          m_store->SendPending(UserKey());
          break;
        case Wake::TimedOut:
          if (reloadOwed) break;
          continue;
        case Wake::Failed:
          throw ToolError::Failed("stopped watching the settings of " + UserText() + ": " +
                                  feed->LastError());
        case Wake::Interrupted:
          TerminationSignals::ThrowIfReceived();
          continue;
      }
      // As a client that reloads live: its observers hear what differs.
      try {
        Reload();
        reloadOwed = false;
        retryMs = LocalDBLogical::ConfigChangeFeed::kFirstRetryMs;
      } catch (const ToolError& error) {
        if (error.IsInterruption() || !m_store->ServerAway()) throw;
        if (reloadOwed) {
          retryMs = std::min(retryMs * 2, LocalDBLogical::ConfigChangeFeed::kLongestRetryMs);
        }
        reloadOwed = true;
        continue;
      }
      m_host->DeliverNotificationsHere();
      const std::vector<std::string> lines = m_recorder.Lines();
      for (; printed < lines.size() && (limit == 0 || printed < static_cast<std::size_t>(limit));
           ++printed) {
        std::fputs((lines[printed] + "\n").c_str(), stdout);
      }
      std::fflush(stdout);
    }
  } catch (const ToolError& error) {
    // SIGINT and SIGTERM are how a monitor is meant to end, also when one
    // cut a wait for the server short (and is taken here, so that the run
    // still ends with 0).
    if (error.IsInterruption()) return;
    try {
      TerminationSignals::ThrowIfReceived();
    } catch (const ToolError&) {
      return;
    }
    throw;
  }
}

void LocalConfigTool::Sync() {
  OpenStore(Hold::kNothing);
  LocalDBLogical::SyncOutcome outcome;
  {
    // What the log tells of the merge is this command's output.
    const PluginLog::LogFileOnly quiet;
    outcome = m_store->SendPending(UserKey());
  }
  using State = LocalDBLogical::SyncOutcome::State;
  const std::string here = "this workstation ('" + m_workstation + "')";
  switch (outcome.state) {
    case State::NothingPending:
      WriteOutput("nothing of the settings of " + UserText() + " is pending on " + here + "\n",
                  std::string());
      return;
    case State::Sent: {
      std::string lines;
      for (const std::string& line : outcome.conflicts) lines += line + "\n";
      lines += "sent the change kept on " + here + " for the settings of " + UserText() +
               " (now revision " + std::to_string(outcome.revision) +
               (outcome.merged ? ", merged with the changes stored meanwhile" : "") + ")\n";
      WriteOutput(lines, std::string());
      return;
    }
    case State::Unreachable:
      throw ToolError::Failed(outcome.error + "; the change kept on " + here + " for the settings of " +
                              UserText() + " is still pending");
    case State::Failed:
      break;
  }
  throw ToolError::Failed("sending the change kept on " + here + " for the settings of " +
                          UserText() + " failed (" + outcome.error + "); it is still pending");
}

void LocalConfigTool::Status() {
  // Changes nothing: the store is opened for reading, the copy only read.
  m_store->KeepCopy(CopyFolder(), m_workstation, false);
  std::string answers = "yes";
  bool answered = true;
  try {
    m_store->OpenForReading();
  } catch (const ToolError& error) {
    answers = std::string("no (") + error.what() + ")";
    answered = false;
  }
  // The copy shown is the user's settings too.
  if (answered) KeepToOwnRows();
  std::string lines = "store: " + m_store->Name() + "\n" + "answers: " + answers + "\n" +
                      "workstation: " + m_workstation + "\n";
  LocalDBLogical::CopyRecord record;
  const int found = m_store->ReadCopy(UserKey(), record);
  if (found < 0) throw ToolError::Failed(m_store->LastError());
  const std::string path = m_store->CopyPath(UserKey());
  if (found > 0) {
    lines += path.empty() ? "copy: none (the store is this workstation's own)\n"
                          : "copy: none for " + UserText() + "\n";
    lines += "pending: none\n";
    WriteOutput(lines, std::string());
    return;
  }
  lines += "copy: revision " + std::to_string(record.revision) + ", stored " +
           (record.storedAt.empty() ? std::string("at an unknown time") : record.storedAt) +
           ", in '" + path + "'\n";
  if (!record.hasPending) {
    lines += "pending: none\n";
  } else {
    std::map<LocalDBLogical::DocumentLeaf, Json::Value> before;
    std::map<LocalDBLogical::DocumentLeaf, Json::Value> after;
    LocalDBLogical::DocumentMerge::Leaves(record.document, before);
    LocalDBLogical::DocumentMerge::Leaves(record.pendingDocument, after);
    const auto valueIn = [](const std::map<LocalDBLogical::DocumentLeaf, Json::Value>& leaves,
                            const LocalDBLogical::DocumentLeaf& leaf) {
      const auto found = leaves.find(leaf);
      return found == leaves.end() ? Json::Value() : found->second;
    };
    const auto changed =
        LocalDBLogical::DocumentMerge::Changed(record.document, record.pendingDocument);
    for (const LocalDBLogical::DocumentLeaf& leaf : changed) {
      const auto at = record.changedAt.find(leaf);
      lines += "pending: " + LocalDBLogical::DocumentFieldName(leaf.first, leaf.second) + " " +
               LocalDBLogical::DocumentMerge::ValueText(valueIn(before, leaf)) + " -> " +
               LocalDBLogical::DocumentMerge::ValueText(valueIn(after, leaf)) + " (" +
               record.pendingWorkstation + ", " +
               (at == record.changedAt.end() ? record.pendingSince : at->second) + ")\n";
    }
    if (changed.empty()) {
      lines += "pending: a save of " + record.pendingWorkstation + " since " +
               record.pendingSince + " that changed no field\n";
    }
  }
  WriteOutput(lines, std::string());
}

std::int32_t LocalConfigTool::Reload() {
  struct Release {
    SettingsStore& store;
    ~Release() { store.EndRun(); }
  } release{*m_store};
  // Without the user's lock unless the load has to store (see
  // LoadUserSettings): a writer stopped at another workstation holding it
  // does not hold up what this one shows.
  const std::int32_t loaded = LoadUserSettings();
  CommitRun();
  return loaded;
}
