#include "ToolRun.h"

#include <fcntl.h>
#include <host/Host.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include <DocumentFieldNames.h>
#include <OwnerFiles.h>

#include "AllUsersRun.h"
#include "DocumentCommands.h"
#include "DataDirectory.h"
#include "DocumentFields.h"
#include "FieldKeys.h"
#include "FileIdentity.h"
#include "PluginLocation.h"
#include "PluginLog.h"
#include "ScratchProcess.h"
#include "ScratchStore.h"
#include "ShownName.h"
#include "StoreAddress.h"
#include "TerminationSignals.h"
#include "ToolError.h"
#include "WorkstationName.h"

using namespace LocalConfigLogical;

namespace {

// A load that has to store is tried again holding the run's lock after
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

}  // namespace

ToolRun::ToolRun(const Invocation& invocation) : m_invocation(invocation) {}

ToolRun::~ToolRun() = default;

void ToolRun::Carry() {
  Resolve();
  const Command* command = CommandTable::Find(m_invocation.command);
  if (command == nullptr) {
    throw ToolError::Usage("unknown command '" + m_invocation.command + "'");
  }
  if (command->actions != nullptr && !(command->run != nullptr && m_invocation.arguments.empty())) {
    const Command* action = CommandTable::FindAction(*command, m_invocation.arguments[0]);
    if (action == nullptr) {
      throw ToolError::Usage("unknown " + std::string(command->name) + " action '" +
                             m_invocation.arguments[0] + "'");
    }
    command = action;
  }
  if (m_invocation.allUsers) {
    // The keys are read here; each user's run is a process of its own.
    // import-default stores the site's defaults first, a change of the
    // database.
    m_needs = kSignalsWait | (command->run == Commands::ImportDefault ? kDatabase : kStoreRead);
    Finish(AllUsersRun::Carry(*this, *command));
    return;
  }
  m_needs = command->needsOf != nullptr ? command->needs | command->needsOf(m_invocation)
                                        : command->needs;
  // What an entry needs opened; --all-users is the command line's.
  m_needs &= ~kAllUsers;
  Finish(command->run(*this));
}

void ToolRun::Resolve() {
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
  // What `--version` prints names the program in every revision it stores.
  m_store->SetProgram("localconfig " LC_VERSION);
}

void ToolRun::OpenStore() {
  if (m_storeOpened) return;
  m_storeOpened = true;
  const Needs needs = m_needs;
  const bool runStore = (needs & kStore) != 0;
  if ((needs & (kSignalsWait | kStore)) != 0) {
    TerminationSignals::Defer();
    m_store->InterruptWaitsOn(TerminationSignals::Descriptor());
  }
  const bool writes = (needs & kChangesSettings) != 0;
  if (runStore) {
    DataDirectory::Prepare(m_dataDir);
    m_store->KeepCopy(CopyFolder(), m_workstation,
                      writes && m_invocation.offline ? SettingsStore::OfflineWrites::kKept
                                                     : SettingsStore::OfflineWrites::kRefused);
  } else if ((needs & kCopyRead) != 0) {
    m_store->KeepCopy(CopyFolder(), m_workstation, SettingsStore::OfflineWrites::kRefused);
  }
  if ((needs & (kStore | kDatabase)) != 0) {
    m_store->Open();
  } else if ((needs & kStoreRead) != 0) {
    // A read: nothing is prepared, locked or created, and a database that
    // the user may only read serves.
    m_store->OpenForReading();
  }
  // A change that nobody asked to keep on this workstation alone is
  // refused before anything is done.
  if (runStore && m_store->Offline() && writes && !m_invocation.offline) {
    throw ToolError::Failed(m_store->OfflineReason() +
                            "; nothing was changed (with --offline the change is kept on this "
                            "workstation and sent when the server answers again)");
  }
  if ((needs & (kStore | kUserRows)) != 0) KeepToOwnRows();
  if (runStore) {
    // The host's log quietly falls back to standard error when it cannot
    // write; a log file that cannot be written is refused here instead. A
    // new one is the owner's alone.
    const int probe = LocalDBLogical::OwnerFiles::Open(m_log, O_WRONLY | O_APPEND);
    if (probe < 0) {
      throw ToolError::Failed("cannot write log file '" + m_log + "': " + std::strerror(errno));
    }
    ::close(probe);
    // Before the run begins: sending what this workstation kept tells of
    // the fields merged.
    PluginLog::SendTo(m_log);
  }
  if ((needs & kRunLock) != 0) m_store->BeginRun(UserKey());
}

void ToolRun::Open() {
  OpenStore();
  if (m_opened) return;
  m_opened = true;
  if ((m_needs & kPlugin) != 0) LoadPlugin();
  if ((m_needs & kUserSettings) != 0) LoadUserSettings();
}

void ToolRun::Finish(const CommandOutput& output) {
  // A command whose entry needs anything opened opens it (Open) once its
  // arguments are checked; one that returned without is the table's fault.
  if ((m_needs & ~kChangesSettings) != 0 && !m_storeOpened) {
    throw std::logic_error("the command " + m_invocation.command +
                           " did not open what its table entry needs");
  }
  if ((m_needs & kCommit) != 0) CommitRun();
  std::string text = output.text;
  // A writing command that wrote a locked field stored the user's own value
  // there instead: it says which it left to the site policy.
  if ((m_needs & kChangesSettings) != 0 && m_storeOpened) {
    for (const std::string& stored : m_store->Workstation().KeptOwnValues()) {
      const std::string field = FieldKeys::FieldOf(stored);
      text += (field.empty() ? stored : field) +
              " is locked by the site policy; it was left at the policy's value\n";
    }
  }
  WriteOutput(text, output.file);
  // The copy of what the server gave is this workstation's fallback, not
  // the command's answer: written once the answer is out.
  if (m_storeOpened) m_store->WriteCopy();
  if (output.failed) throw ToolError::Failed(output.failure);
}

void ToolRun::KeepToOwnRows() {
  m_store->KeepToOwnRows(m_user, m_invocation.user.empty() ? SettingsStore::UserNamed::kByLoginName
                                                           : SettingsStore::UserNamed::kByOption);
}

std::string ToolRun::CopyFolder() const { return m_dataDir + "/workstation-copy"; }

void ToolRun::LoadPlugin() {
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(m_dataDir);
  m_users.Login(m_user, m_server);
  m_host.reset(new PluginHost(m_plugin, {&m_users, &m_store->Peer()}));
}

std::int32_t ToolRun::LoadUserSettings() {
  for (int attempt = 1;; ++attempt) {
    const std::size_t failures = m_store->FailureCount();
    const std::size_t changed = m_store->ChangedSinceReadCount();
    const std::size_t told = m_store->Workstation().ToldCount();
    // The plugin reads the document, and queries again just before a
    // store of its own: the store must replace only what the load read.
    m_store->StartHoldingFirstRead();
    std::int32_t loaded = 0;
    try {
      loaded = Service().LoadLocalConfig(true);
    } catch (...) {
      m_store->StopHoldingFirstRead();
      throw;
    }
    m_store->StopHoldingFirstRead();
    // A load that stores (the defaults of a first login, or in place of a
    // document it cannot read) and found that another run had stored the
    // settings since it read them stored nothing: it loads again holding
    // the run's lock, which keeps other runs' stores out from its read to
    // its store. A run that only reads never waits for that lock otherwise.
    if (attempt < kLoadAttempts && m_store->FailureCount() == failures + 1 &&
        m_store->ChangedSinceReadCount() == changed + 1) {
      m_store->BeginRun(UserKey());
      TerminationSignals::ThrowIfReceived();
      continue;
    }
    ThrowIfDatabaseFailed(failures, "cannot load the settings of " + UserText());
    // A first login stored the built-in defaults of fields that the site
    // policy locks: read back, they give the policy's values.
    // The load still answers that it stored them.
    if (loaded == 0 && m_store->Workstation().ToldCount() != told) {
      if (Service().LoadLocalConfig(true) == -1) loaded = -1;
      ThrowIfDatabaseFailed(failures, "cannot load the settings of " + UserText());
    }
    if (loaded == -1) {
      throw ToolError::Failed("the plugin could not load the settings of " + UserText() +
                              " (see the log '" + m_log + "')");
    }
    TerminationSignals::ThrowIfReceived();
    return loaded;
  }
}

void ToolRun::Save(const char* doing) {
  const std::size_t failures = m_store->FailureCount();
  const std::int32_t stored = Service().SaveLocalConfig();
  if (stored != 1 || m_store->FailureCount() != failures) {
    throw ToolError::Failed(SaveFailure(doing, stored, failures));
  }
  TerminationSignals::ThrowIfReceived();
}

std::string ToolRun::SaveFailure(const char* doing, std::int32_t stored,
                                         std::size_t databaseFailures) const {
  std::string reason = stored == -1 ? "the plugin could not save" : "the database refused them";
  if (m_store->FailureCount() != databaseFailures) {
    reason += ": " + m_store->LastError();
  }
  return std::string(doing) + ": the settings of " + UserText() + " were not stored (" + reason +
         ")";
}

void ToolRun::CommitRun() {
  m_store->CommitRun();
  TerminationSignals::ThrowIfReceived();
}

void ToolRun::ThrowIfDatabaseFailed(std::size_t failures, const std::string& doing) const {
  if (m_store->FailureCount() != failures) {
    throw ToolError::Failed(doing + ": " + m_store->LastError());
  }
}

void ToolRun::RefuseOutputOntoTheDatabase(const std::string& file) const {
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

void ToolRun::ReadAlarmTypeFile() {
  const std::string file = m_dataDir + "/AlarmTypeInfo.xml";
  const std::int32_t read = Service().LoadAlarmTypeInfo();
  if (read == -1) {
    throw ToolError::Failed("cannot read '" + file + "': missing or not well-formed XML");
  }
  if (read == 0) {
    throw ToolError::Failed("'" + file + "' lacks its MapFlashInfo or AlarmTypeInfo element");
  }
}

ILocalConfig& ToolRun::Service() { return m_host->Service(); }

LocalDBLogical::LocalConfigKey ToolRun::UserKey() const { return {m_user, m_server}; }

std::string ToolRun::UserText() const { return KeyText(UserKey()); }

std::string ToolRun::KeyText(const LocalDBLogical::LocalConfigKey& key) {
  return "user '" + ShownName::Of(key.first) + "' at '" + ShownName::Of(key.second) + "'";
}

void ToolRun::StoreDocument(const std::string& text, const std::string& name) {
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

ScratchAnswer ToolRun::InScratchStore(
    const std::function<ScratchAnswer(ScratchStore& store)>& work) const {
  return ScratchProcess::Run({m_plugin, m_dataDir, UserKey()}, work);
}

std::vector<Finding> ToolRun::CheckDocument(const std::string& text) const {
  return InScratchStore([&](ScratchStore& store) {
           return ScratchAnswer::Findings(DocumentCheck(store).Check(text));
         })
      .findings;
}

void ToolRun::ReportFindings(const std::string& source,
                                     const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    std::fprintf(stderr, "localconfig: %s: %s: %s\n", source.c_str(), finding.place.c_str(),
                 finding.message.c_str());
  }
}

std::string ToolRun::StoredDocumentOrNothing() {
  std::string text;
  if (m_store->Table().QueryConfig(UserKey(), text) != 0) {
    throw ToolError::Failed(m_store->LastError());
  }
  return text;
}

std::string ToolRun::OwnDocument() {
  std::string text;
  if (m_store->Workstation().QueryOwnDocument(UserKey(), text) != 0) {
    throw ToolError::Failed(m_store->LastError());
  }
  if (text.empty()) throw ToolError::Failed("nothing is stored for " + UserText());
  return text;
}

std::string ToolRun::StoredDocument() {
  const std::string text = StoredDocumentOrNothing();
  if (text.empty()) throw ToolError::Failed("nothing is stored for " + UserText());
  return text;
}

std::vector<LocalDBLogical::ConfigRevision> ToolRun::Revisions() {
  std::vector<LocalDBLogical::ConfigRevision> revisions;
  if (m_store->History().ListRevisions(UserKey(), revisions) != 0) {
    throw ToolError::Failed(m_store->History().LastError());
  }
  if (revisions.empty() || !revisions.front().current) {
    throw ToolError::Failed("nothing is stored for " + UserText());
  }
  return revisions;
}

std::vector<StoredUser> ToolRun::StoredUsers() {
  std::vector<LocalDBLogical::LocalConfigKey> keys;
  if (m_store->Workstation().ListKeys(keys) != 0) throw ToolError::Failed(m_store->LastError());
  std::sort(keys.begin(), keys.end());
  std::vector<StoredUser> users;
  for (const LocalDBLogical::LocalConfigKey& key : keys) {
    std::vector<LocalDBLogical::ConfigRevision> revisions;
    if (m_store->History().ListRevisions(key, revisions) != 0) {
      throw ToolError::Failed(m_store->History().LastError());
    }
    StoredUser user;
    user.key = key;
    // A document stored past the history has no revision of its own.
    if (!revisions.empty() && revisions.front().current) {
      user.revision = revisions.front().number;
      user.storedAt = revisions.front().storedAt;
      user.workstation = revisions.front().author.workstation;
    }
    users.push_back(user);
  }
  return users;
}

std::string ToolRun::RevisionText(std::int64_t number) {
  std::string text;
  const int found = m_store->History().QueryRevision(UserKey(), number, text);
  if (found < 0) throw ToolError::Failed(m_store->History().LastError());
  if (found > 0) {
    throw ToolError::Failed("the settings of " + UserText() + " have no revision " +
                            std::to_string(number) + " (see 'localconfig history')");
  }
  return text;
}

std::string ToolRun::RevisionAsWorkstation(std::int64_t number) {
  std::string text;
  if (m_store->Workstation().ReadAsWorkstation(RevisionText(number), text) != 0) {
    throw ToolError::Failed(m_store->LastError());
  }
  return text;
}

std::set<std::string> ToolRun::WorkstationFields() {
  std::set<std::string> fields;
  if (m_store->Workstation().WorkstationFields(fields) != 0) {
    throw ToolError::Failed(m_store->LastError());
  }
  return fields;
}

std::vector<DocumentFields> ToolRun::RevisionFields(const std::vector<std::string>& texts) {
  std::vector<std::string> roaming;
  for (const std::string& text : texts) roaming.push_back(DocumentFields::RoamingText(text));
  std::vector<DocumentFields> fields = InScratchStore([&](ScratchStore& store) {
                                         return ScratchAnswer::Documents(
                                             DocumentFields::Read(store, roaming));
                                       }).documents;
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) {
    DocumentFields::AddWorkstationValues(texts[i], fields[i]);
  }
  return fields;
}

ToolError ToolRun::DatabaseChangeRefused(const std::string& what) {
  if (m_store->RefusedForPrivilege()) {
    return ToolError::Failed(what + ": it needs the site administrator's role (" +
                             m_store->LastRefusal() + ")");
  }
  return ToolError::Failed(m_store->LastError());
}

LocalDBLogical::SitePolicy::Locks ToolRun::Locks() {
  LocalDBLogical::SitePolicy::Locks locks;
  if (m_store->Workstation().QueryLocks(locks) != 0) {
    throw ToolError::Failed("cannot read the site policy: " + m_store->LastError());
  }
  return locks;
}

std::int32_t ToolRun::Reload() {
  struct Release {
    SettingsStore& store;
    ~Release() { store.EndRun(); }
  } release{*m_store};
  // Without the run's lock unless the load has to store (see
  // LoadUserSettings): a writer stopped at another workstation holding it
  // does not hold up what this one shows.
  const std::int32_t loaded = LoadUserSettings();
  CommitRun();
  return loaded;
}

