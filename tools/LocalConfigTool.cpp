/*
 * Carries out one command against a user's stored settings. Run works out the paths, the user and
 * the server, then calls the method that the command names. Commands that work on the settings
 * through the loaded plugin open the database, take the lock, point the log at its file, log the
 * user in and load the plugin, in that order; dump, history and diff open the database without the
 * lock. Documents are tried in a scratch store first, whose answer comes back as text. Failures
 * found here are thrown as ToolError.
 */
#include "LocalConfigTool.h"

#include <host/Host.h>
#include <json/json.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "AssignmentCheck.h"
#include "DataDirectory.h"
#include "DocumentFields.h"
#include "ScratchProcess.h"
#include "ScratchStore.h"
#include "SectionCatalog.h"
#include "SectionFields.h"
#include "TextTable.h"
#include "ToolError.h"

using namespace LocalConfigLogical;

namespace {

// Long enough for a queue of other runs on the same database to finish.
constexpr int kLockTimeoutMs = 120000;

std::string LoginName() {
  // The effective user's password entry comes before the environment, so USER and LOGNAME count
  // only when that entry is missing or has no name.
  if (const passwd* entry = ::getpwuid(::geteuid())) {
    if (entry->pw_name && *entry->pw_name) return entry->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  throw ToolError::Failed("cannot tell the login name; give --user");
}

std::string ReadInputFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    throw ToolError::Failed("file '" + path + "' does not exist");
  }
  if (std::filesystem::is_directory(path, error)) {
    throw ToolError::Failed("'" + path + "' is a directory, not a file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError::Failed("cannot read '" + path + "': " + std::strerror(errno));
  std::ostringstream content;
  // An empty file sets the fail bit on content, not on in, and so returns an empty string.
  content << in.rdbuf();
  if (in.bad()) throw ToolError::Failed("cannot read '" + path + "'");
  return content.str();
}

void WriteOutput(const std::string& text, const std::string& path) {
  if (path.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  // The close flushes what is still buffered, so the test after it also catches a write that
  // failed late; a stream that never opened fails the same test.
  out.close();
  if (!out) throw ToolError::Failed("cannot write '" + path + "': " + std::strerror(errno));
}

// "SECTION.FIELD" split at its first full stop.
std::pair<std::string, std::string> SplitFieldPath(const std::string& text, const char* expected) {
  // Only the first full stop splits: 'A.b.c' gives 'A' and 'b.c'. An empty half, as in '.b' or
  // 'A.', is a usage error.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
    throw ToolError::Usage(std::string("expected ") + expected + ", not '" + text + "'");
  }
  return {text.substr(0, dot), text.substr(dot + 1)};
}

template <class Interface>
Interface& SectionOf(ILocalConfig& service, LocalConfigType type, const char* name) {
  // The cast yields null both for a missing section and for one of another type, so either ends in
  // the same error.
  auto* section = dynamic_cast<Interface*>(service.GetConfigInterface(type));
  if (section == nullptr) {
    throw ToolError::Failed(std::string("the plugin offers no ") + name + " section");
  }
  return *section;
}

// The form that loading will read the text in: XML when it parses as XML
// with an element, else JSON when it is a JSON object; empty for neither.
std::string DocumentForm(const std::string& text) {
  pugi::xml_document xml;
  if (xml.load_string(text.c_str()) && xml.first_child()) return "XML";
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  std::istringstream stream(text);
  // A JSON array or bare value can parse but has no named members, so it counts as neither form.
  if (Json::parseFromStream(builder, stream, &root, &errors) && root.isObject()) return "JSON";
  return std::string();
}

}  // namespace

LocalConfigTool::LocalConfigTool(const Invocation& invocation) : m_invocation(invocation) {}

LocalConfigTool::~LocalConfigTool() = default;

void LocalConfigTool::Run() {
  // Resolved first because the default database and log paths are built from it. A database or log
  // path that was given is kept as typed and not joined to the data directory.
  m_dataDir = DataDirectory::Resolve(m_invocation.dataDir);
  m_database =
      m_invocation.database.empty() ? m_dataDir + "/localconfig.db" : m_invocation.database;
  m_log = m_invocation.log.empty() ? m_dataDir + "/localconfig.log" : m_invocation.log;
  m_plugin = m_invocation.plugin.empty() ? LC_DEFAULT_PLUGIN_PATH : m_invocation.plugin;
  m_user = m_invocation.user.empty() ? LoginName() : m_invocation.user;
  m_server = m_invocation.server.empty() ? "localhost" : m_invocation.server;

  static const std::map<std::string, void (LocalConfigTool::*)()> commands = {
      {"show", &LocalConfigTool::Show},     {"get", &LocalConfigTool::Get},
      {"set", &LocalConfigTool::Set},       {"list", &LocalConfigTool::List},
      {"reset", &LocalConfigTool::Reset},   {"import-default", &LocalConfigTool::ImportDefault},
      {"export", &LocalConfigTool::Export}, {"dump", &LocalConfigTool::Dump},
      {"load", &LocalConfigTool::Load},     {"alarm-types", &LocalConfigTool::AlarmTypes},
      {"check", &LocalConfigTool::Check},   {"history", &LocalConfigTool::History},
      {"diff", &LocalConfigTool::Diff},     {"restore", &LocalConfigTool::Restore},
  };
  const auto command = commands.find(m_invocation.command);
  if (command == commands.end()) {
    throw ToolError::Usage("unknown command '" + m_invocation.command + "'");
  }
  // Comes after the lookup, so an unknown command creates no directories.
  DataDirectory::Prepare(m_dataDir);
  (this->*command->second)();
}

void LocalConfigTool::OpenDatabase() {
  if (!m_databaseManager.Open(m_database)) throw ToolError::Failed(m_databaseManager.LastError());
}

void LocalConfigTool::StartPlugin() {
  // OpenStore comes first, so the lock is held before the plugin is loaded. Set and Restore call
  // the two halves themselves, to use a scratch store in between.
  OpenStore();
  LoadPlugin();
}

void LocalConfigTool::OpenStore() {
  OpenDatabase();
  // A member rather than a local, so the lock outlasts this method and covers the load, change and
  // save that the command does next.
  m_lock.reset(new CommandLock(m_database, kLockTimeoutMs));
  {
    // The host's log quietly falls back to standard error when it cannot
    // write; a log file that cannot be written is refused here instead.
    std::ofstream probe(m_log, std::ios::app);
    // Append mode creates a missing log but leaves the text of an existing one alone.
    if (!probe) {
      throw ToolError::Failed("cannot write log file '" + m_log + "': " + std::strerror(errno));
    }
  }
  PrintLog::instance()->SetLogFile(m_log);
}

void LocalConfigTool::LoadPlugin() {
  // The data directory and the login are set before the host is created, so they are in place when
  // the plugin starts. The host gets pointers to m_users and m_databaseManager, which must stay
  // alive as long as it uses them.
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(m_dataDir);
  m_users.Login(m_user, m_server);
  m_host.reset(new PluginHost(m_plugin, {&m_users, &m_databaseManager}));
}

void LocalConfigTool::LoadUserSettings() {
  // Only -1 is a failure here. Other results pass, among them 0, which ImportDefault reads as
  // settings taken from the defaults.
  if (Service().LoadLocalConfig(true) == -1) {
    throw ToolError::Failed("the plugin could not load the settings of " + UserText() +
                            " (see the log '" + m_log + "')");
  }
}

void LocalConfigTool::Save(const char* doing) {
  const std::int32_t stored = Service().SaveLocalConfig();
  if (stored != 1) throw ToolError::Failed(SaveFailure(doing, stored));
}

std::string LocalConfigTool::SaveFailure(const char* doing, std::int32_t stored) const {
  std::string reason = stored == 0 ? "the database refused them" : "the plugin could not save";
  // The database's last error is added for 0 alone, since for other results it need not belong to
  // this save.
  if (stored == 0 && !m_databaseManager.LastError().empty()) {
    reason += ": " + m_databaseManager.LastError();
  }
  return std::string(doing) + ": the settings of " + UserText() + " were not stored (" + reason +
         ")";
}

// Valid only after LoadPlugin, which creates m_host.
ILocalConfig& LocalConfigTool::Service() { return m_host->Service(); }

LocalDBLogical::LocalConfigKey LocalConfigTool::UserKey() const { return {m_user, m_server}; }

std::string LocalConfigTool::UserText() const {
  return "user '" + m_user + "' at '" + m_server + "'";
}

void LocalConfigTool::Show() {
  StartPlugin();
  LoadUserSettings();
  const std::string json = Service().LoadConfigInfoToJson();
  if (json.empty()) throw ToolError::Failed("nothing is stored for " + UserText());
  WriteOutput(json, std::string());
}

void LocalConfigTool::Get() {
  const auto path = SplitFieldPath(m_invocation.arguments[0], "SECTION.FIELD");
  const SectionAccess& section = SectionCatalog::Find(path.first);
  // A wrong field name fails here, before the lock is waited for and the plugin loaded.
  if (!section.HasField(path.second)) {
    throw ToolError::Failed("no such field '" + m_invocation.arguments[0] +
                            "' (see 'localconfig list " + path.first + "')");
  }
  StartPlugin();
  LoadUserSettings();
  // The per-type table comes from the alarm type file, not from the document.
  if (path.first == "Alarm") Service().LoadAlarmTypeInfo();
  WriteOutput(section.Value(Service(), path.second) + "\n", std::string());
}

void LocalConfigTool::Set() {
  // Every assignment is checked before the database is touched, so that a
  // bad one changes nothing. Sections are changed in type order.
  std::vector<std::vector<Assignment>> bySection(SectionCatalog::All().size());
  for (const std::string& argument : m_invocation.arguments) {
    // The first equals sign splits, so 'A.b=c=d' sets field 'b' of 'A' to 'c=d', and 'A.b=' gives
    // an empty value. Full stops in the value do not matter, since only the left part goes to
    // SplitFieldPath.
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      throw ToolError::Usage("expected SECTION.FIELD=VALUE, not '" + argument + "'");
    }
    const auto path = SplitFieldPath(argument.substr(0, equals), "SECTION.FIELD=VALUE");
    const SectionAccess& section = SectionCatalog::Find(path.first);
    const Assignment assignment{path.second, argument.substr(equals + 1)};
    section.CheckAssignment(assignment);
    for (std::size_t i = 0; i < SectionCatalog::All().size(); ++i) {
      // Compares addresses, so it relies on Find returning the catalog's own entry; a copy would
      // match no index and the assignment would be dropped. bySection shares its index with All(),
      // and assignments to one section keep their given order.
      if (SectionCatalog::All()[i] == &section) bySection[i].push_back(assignment);
    }
  }

  // The lock is taken before the document is read, so no other command that takes it can change
  // the document between the check and the save.
  OpenStore();
  // A value that the plugin would store otherwise than given is refused
  // before anything is changed; the plugin itself tells, on a scratch store.
  const std::string document = StoredDocumentOrNothing();
  // Each refusal begins with a line break and two spaces, so the joined text fits straight after
  // the colon of the error. An empty text means that nothing was refused.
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
  // Every section is observed, not only the assigned ones, so a change announced by another
  // section is printed too.
  for (const SectionAccess* section : SectionCatalog::All()) {
    section->Observe(Service(), m_recorder, true);
  }
  for (std::size_t i = 0; i < bySection.size(); ++i) {
    if (!bySection[i].empty()) SectionCatalog::All()[i]->Assign(Service(), bySection[i]);
  }
  // The result is kept and not thrown on at once, as Save would do: the observers must first get
  // the pending notices and be removed, and the recorded changes be printed.
  const std::int32_t stored = Service().SaveLocalConfig();
  m_host->FlushNotifications();
  for (const SectionAccess* section : SectionCatalog::All()) {
    section->Observe(Service(), m_recorder, false);
  }
  std::string lines;
  for (const std::string& line : m_recorder.Lines()) lines += line + "\n";
  WriteOutput(lines, std::string());
  if (stored != 1) throw ToolError::Failed(SaveFailure("set", stored));
}

void LocalConfigTool::List() {
  std::vector<const SectionAccess*> sections = SectionCatalog::All();
  if (!m_invocation.arguments.empty()) {
    sections = {&SectionCatalog::Find(m_invocation.arguments[0])};
  }
  StartPlugin();
  LoadUserSettings();
  // Needed before the fields are listed, for the per-type alarm table. The result is not looked
  // at, so a -1 for an unreadable alarm type file does not stop the list.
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
  const std::string& file = m_invocation.arguments[0];
  const std::string json = ReadInputFile(file);
  // Findings are only printed and do not stop the import. The check runs before StartPlugin, so
  // the lock is not held meanwhile.
  ReportFindings(file, CheckDocument(json));
  StartPlugin();
  if (Service().SetDefualtLocalConfigInfos(json, m_invocation.version, m_invocation.checkVersion) !=
      0) {
    throw ToolError::Failed("'" + file + "' is not a JSON default configuration (see the log '" +
                            m_log + "')");
  }
  // Called directly because the result decides the message: 0 means that the imported defaults
  // became the user's settings, and any other value except -1 that the stored ones were kept.
  // LoadUserSettings would hide that difference.
  const std::int32_t loaded = Service().LoadLocalConfig(true);
  if (loaded == -1) {
    throw ToolError::Failed("imported '" + file + "', but could not load the settings of " +
                            UserText() + " (see the log '" + m_log + "')");
  }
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
  StartPlugin();
  LoadUserSettings();
  ILocalConfig& service = Service();
  GeneralConfigInfo general;
  VideoConfigInfo video;
  FileStorageInfo fileStorage;
  AlarmLinkInfo alarm;
  KeyConfigInfo key;
  TvWallConfigInfo tvWall;
  // Each section's current record is read through its own interface, so the JSON is built from the
  // loaded records and not copied from the stored document, as Dump does.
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
  // No lock and no plugin: the text is written out as the database returns it, so even a document
  // that the plugin cannot read can be dumped.
  OpenDatabase();
  WriteOutput(m_invocation.hasRevision ? RevisionText(m_invocation.revision) : StoredDocument(),
              file);
}

void LocalConfigTool::Load() {
  const std::string& file = m_invocation.arguments[0];
  const std::string text = ReadInputFile(file);
  const std::string form = DocumentForm(text);
  // Refused before the database is opened, so a wrong file leaves the stored document alone.
  if (form.empty()) {
    throw ToolError::Failed("'" + file +
                            "' is neither a JSON object nor an XML document; nothing was stored");
  }
  ReportFindings(file, CheckDocument(text));
  StartPlugin();
  StoreDocument(text);
  WriteOutput("loaded '" + file + "' (" + form + ") as the settings of " + UserText() +
                  " and stored them as JSON\n",
              std::string());
}

// Puts the raw text into the table, has the plugin load it from there, and saves it back through
// the plugin. Load and Restore share this step; the lock must be held and the plugin loaded before
// it is called.
void LocalConfigTool::StoreDocument(const std::string& text) {
  LocalDBLogical::ILocalConfigTable& table = *m_databaseManager.GetLocalConfigTable();
  std::string stored;
  if (table.QueryConfig(UserKey(), stored) != 0) {
    throw ToolError::Failed(m_databaseManager.LastError());
  }
  const int written =
      stored.empty() ? table.InsertConfig(UserKey(), text) : table.UpdateConfig(UserKey(), text);
  if (written != 0) throw ToolError::Failed(m_databaseManager.LastError());
  try {
    LoadUserSettings();
    Save("load");
  } catch (const ToolError& error) {
    // A document that the plugin could not take must not stay behind in
    // place of the one that worked.
    if (table.UpdateConfig(UserKey(), stored) != 0) throw;
    throw ToolError::Failed(std::string(error.what()) + "; the previous document was put back");
  }
}

// Findings leave the scratch run as text, hence the Encode inside and the Decode outside.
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

// An empty string means that nothing is stored, while a failed query throws. Set goes on with the
// empty case, whereas StoredDocument turns it into an error.
std::string LocalConfigTool::StoredDocumentOrNothing() {
  std::string text;
  if (m_databaseManager.GetLocalConfigTable()->QueryConfig(UserKey(), text) != 0) {
    throw ToolError::Failed(m_databaseManager.LastError());
  }
  return text;
}

std::string LocalConfigTool::StoredDocument() {
  const std::string text = StoredDocumentOrNothing();
  if (text.empty()) throw ToolError::Failed("nothing is stored for " + UserText());
  return text;
}

LocalDBLogical::ILocalConfigHistory& LocalConfigTool::HistoryOfDatabase() {
  LocalDBLogical::ILocalConfigHistory* history = m_databaseManager.GetHistory();
  if (history == nullptr) throw ToolError::Failed("the database keeps no history");
  return *history;
}

std::vector<LocalDBLogical::ConfigRevision> LocalConfigTool::Revisions() {
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  if (HistoryOfDatabase().ListRevisions(UserKey(), revisions) != 0) {
    throw ToolError::Failed(HistoryOfDatabase().LastError());
  }
  // The first entry must be the current document; older revisions without a current one count as
  // nothing stored. Callers may therefore use front() without testing for an empty list.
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

void LocalConfigTool::Check() {
  std::string text;
  std::string source;
  if (m_invocation.arguments.empty()) {
    OpenDatabase();
    text = StoredDocument();
    source = "the stored document of " + UserText();
  } else {
    text = ReadInputFile(m_invocation.arguments[0]);
    source = "'" + m_invocation.arguments[0] + "'";
  }
  std::string lines;
  const std::vector<Finding> findings = CheckDocument(text);
  for (const Finding& finding : findings) lines += finding.place + ": " + finding.message + "\n";
  // The findings go out before the throw, so the list is seen even though the command then fails.
  // A document without findings prints nothing.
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
  OpenDatabase();
  if (m_invocation.hasKeep) {
    if (HistoryOfDatabase().SetHistoryKeep(m_invocation.keep) != 0) {
      throw ToolError::Failed(HistoryOfDatabase().LastError());
    }
    WriteOutput("the database '" + m_database + "' keeps " + std::to_string(m_invocation.keep) +
                    " revisions of each user's settings besides the current document\n",
                std::string());
    return;
  }
  const std::vector<LocalDBLogical::ConfigRevision> revisions = Revisions();
  std::vector<std::string> texts;
  for (const auto& revision : revisions) texts.push_back(RevisionText(revision.number));
  const std::vector<DocumentFields> fields = DocumentFields::Decode(ScratchProcess::Run([&] {
    ScratchStore store(m_plugin, m_dataDir, UserKey());
    return DocumentFields::Encode(DocumentFields::Read(store, texts));
  }));
  TextTable table({"REVISION", "STORED", "BYTES", "CHANGES"});
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    const auto& revision = revisions[i];
    std::string changes;
    // The list runs from the newest down, so entry i + 1 is the one before. With revisions 5, 4
    // and 3, row 5 shows the step from 4 to 5, while row 3 has nothing to compare with and says
    // that earlier ones were not kept. Only a last row numbered 1 is called the first revision.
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
  OpenDatabase();
  const std::vector<LocalDBLogical::ConfigRevision> revisions = Revisions();
  // With revisions 7, 6 and 5 kept, no argument compares 6 with 7, the argument 5 compares 5 with
  // 7, and the arguments 5 and 6 compare just those two, in the order given.
  if (numbers.empty()) {
    if (revisions.size() < 2) {
      throw ToolError::Failed("the settings of " + UserText() +
                              " have no revision before the current one");
    }
    numbers.push_back(revisions[1].number);
  }
  if (numbers.size() == 1) numbers.push_back(revisions.front().number);
  const std::vector<std::string> texts = {RevisionText(numbers[0]), RevisionText(numbers[1])};
  const std::vector<DocumentFields> fields = DocumentFields::Decode(ScratchProcess::Run([&] {
    ScratchStore store(m_plugin, m_dataDir, UserKey());
    return DocumentFields::Encode(DocumentFields::Read(store, texts));
  }));
  for (std::size_t i = 0; i < 2; ++i) {
    // Stops here because an unreadable document has no values, and Changes would then report no
    // difference at all.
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
  OpenStore();
  const std::string text = RevisionText(number);
  const std::string answer = ScratchProcess::Run([&] {
    ScratchStore store(m_plugin, m_dataDir, UserKey());
    // The empty string stands for an unreadable revision. Encode must thus give some text even
    // when there are no findings, or a readable revision would be refused.
    if (store.Load(text) != 1) return std::string();
    return DocumentCheck::Encode(DocumentCheck(store).Check(text));
  });
  if (answer.empty()) throw ToolError::Failed(UnreadableRevision(number));
  ReportFindings("revision " + std::to_string(number), DocumentCheck::Decode(answer));
  LoadPlugin();
  // Stores the old text as a new current document; the history is not wound back. That is why the
  // message below asks the database again for the number it now has.
  StoreDocument(text);
  const std::vector<LocalDBLogical::ConfigRevision> revisions = Revisions();
  WriteOutput("restored revision " + std::to_string(number) + " as the settings of " + UserText() +
                  " (now revision " + std::to_string(revisions.front().number) + ")\n",
              std::string());
}

void LocalConfigTool::AlarmTypes() {
  StartPlugin();
  const std::string file = m_dataDir + "/AlarmTypeInfo.xml";
  const std::int32_t read = Service().LoadAlarmTypeInfo();
  if (read == -1) {
    throw ToolError::Failed("cannot read '" + file + "': missing or not well-formed XML");
  }
  if (read == 0) {
    throw ToolError::Failed("'" + file + "' lacks its MapFlashInfo or AlarmTypeInfo element");
  }
  AlarmLinkInfo alarm;
  // GetConfig comes after LoadAlarmTypeInfo, which fills the type table listed here. The user's
  // settings are not loaded, as the table comes from the file.
  SectionOf<IAlarmConfig>(Service(), LocalConfigType::Alarm, "Alarm").GetConfig(alarm);
  WriteOutput(AlarmTypeListing(alarm.AlarmTypeInfo), std::string());
}
