/*
 * Carries out the store's operations through one PostgresDBManager and turns its failure results
 * into ToolErrors where the caller must stop. A run takes one of two routes: through the
 * workstation copy once KeepCopy has set one up, with m_inRun telling whether a run is open, or
 * straight on the table, which tracks that itself. BeginRun, CommitRun and EndRun each choose the
 * route anew from CopyTable(), so KeepCopy has to come before BeginRun: called in the middle of a
 * run, it would make CommitRun return without committing the table's transaction.
 */
#include "PostgresSettingsStore.h"

#include <PostgresChangeFeed.h>
#include <PostgresTarget.h>

#include <cstdio>

#include "ShownName.h"
#include "ToolError.h"

PostgresSettingsStore::PostgresSettingsStore(const std::string& uri) : m_uri(uri), m_inRun(false) {
  // The words of the lock file's wait on a SQLite database (RunLock).
  const std::string waiting = "localconfig: waiting for another run on " + Name() + " ...\n";
  // The lambda holds its own copy of the text, because it is called long after this constructor's
  // local is gone.
  m_manager.Table().SetLockWaitNotice([waiting] { std::fputs(waiting.c_str(), stderr); });
}

// A run still open here was not committed, so it is ended without storing, for instance when an
// exception unwinds past the caller's CommitRun.
PostgresSettingsStore::~PostgresSettingsStore() { EndRun(); }

std::string PostgresSettingsStore::AddressProblem() const {
  return LocalDBLogical::PostgresTarget(m_uri).Problem();
}

void PostgresSettingsStore::Open() {
  if (!m_manager.Open(m_uri)) throw ToolError::Failed(m_manager.LastError());
}

void PostgresSettingsStore::OpenForReading() {
  if (!m_manager.OpenReadOnly(m_uri)) throw ToolError::Failed(m_manager.LastError());
}

LocalDBLogical::ILocalDBManager& PostgresSettingsStore::Peer() { return m_manager; }

void PostgresSettingsStore::SetProgram(const std::string& program) {
  m_manager.SetProgram(program);
}

LocalDBLogical::WorkstationConfigTable& PostgresSettingsStore::Workstation() {
  return m_manager.Workstation();
}

// A null history is reported as a store that is not open, so the caller gets a reference it need
// not check.
LocalDBLogical::ILocalConfigHistory& PostgresSettingsStore::History() {
  LocalDBLogical::ILocalConfigHistory* history = m_manager.GetHistory();
  if (history == nullptr) throw ToolError::Failed(Name() + " is not open");
  return *history;
}

std::size_t PostgresSettingsStore::FailureCount() const { return m_manager.FailureCount(); }

const std::string& PostgresSettingsStore::LastError() const { return m_manager.LastError(); }

std::size_t PostgresSettingsStore::ChangedSinceReadCount() const {
  return m_manager.ChangedSinceReadCount();
}

void PostgresSettingsStore::StartHoldingFirstRead() { m_manager.HoldFirstRead(true); }

void PostgresSettingsStore::StopHoldingFirstRead() { m_manager.HoldFirstRead(false); }

// True only for a store that was opened and has lost its connection; one that was not opened gives
// false.
bool PostgresSettingsStore::ServerAway() {
  return m_manager.Table().IsOpen() && !m_manager.Table().Connected();
}

void PostgresSettingsStore::BeginRun(const LocalDBLogical::LocalConfigKey& key) {
  if (LocalDBLogical::WorkstationCopyTable* copy = m_manager.CopyTable()) {
    // A second BeginRun within a run does nothing, on either route; the run keeps the key it began
    // with.
    if (m_inRun) return;
    if (!copy->BeginRun(key)) throw ToolError::Failed(m_manager.LastError());
    // Set only after the copy has begun its run, so a failed start leaves nothing for EndRun to
    // end.
    m_inRun = true;
    return;
  }
  if (m_manager.Table().InRun()) return;
  if (!m_manager.Table().BeginRun(key)) throw ToolError::Failed(m_manager.LastError());
}

void PostgresSettingsStore::CommitRun() {
  if (LocalDBLogical::WorkstationCopyTable* copy = m_manager.CopyTable()) {
    if (!m_inRun) return;
    // Cleared before the commit is tried: whether it succeeds or throws, the run is over, and the
    // EndRun that follows does not end it a second time.
    m_inRun = false;
    if (!copy->CommitRun()) {
      throw ToolError::Failed("nothing of this run was stored: " + m_manager.LastError());
    }
    return;
  }
  // Committing without an open run is a quiet no-op, so a caller may commit whether or not it came
  // to begin one.
  if (!m_manager.Table().InRun()) return;
  if (!m_manager.Table().CommitRun()) {
    throw ToolError::Failed("nothing of this run was stored: " + m_manager.LastError());
  }
}

// May be called at any time and more than once on the copy's route, since m_inRun guards the call;
// the destructor relies on this after a finished run.
void PostgresSettingsStore::EndRun() {
  if (LocalDBLogical::WorkstationCopyTable* copy = m_manager.CopyTable()) {
    if (m_inRun) copy->EndRun();
    m_inRun = false;
    return;
  }
  m_manager.Table().EndRun();
}

void PostgresSettingsStore::KeepCopy(const std::string& folder, const std::string& workstation,
                                     OfflineWrites offlineWrites) {
  // This must come first: the next line uses CopyTable() without a null check, and elsewhere null
  // is what stands for no copy being kept.
  m_manager.KeepWorkstationCopy(folder, workstation);
  m_manager.CopyTable()->SetOfflineWrites(offlineWrites == OfflineWrites::kKept);
}

bool PostgresSettingsStore::Offline() const {
  return m_manager.CopyTable() != nullptr && m_manager.CopyTable()->Offline();
}

std::string PostgresSettingsStore::OfflineReason() const {
  return m_manager.CopyTable() ? m_manager.CopyTable()->OfflineReason() : std::string();
}

// Without a copy nothing can be pending, so the caller gets a default-made outcome and no error.
LocalDBLogical::SyncOutcome PostgresSettingsStore::SendPending(
    const LocalDBLogical::LocalConfigKey& key) {
  if (m_manager.CopyTable() == nullptr) return LocalDBLogical::SyncOutcome();
  return m_manager.CopyTable()->SendPending(key);
}

int PostgresSettingsStore::ReadCopy(const LocalDBLogical::LocalConfigKey& key,
                                    LocalDBLogical::CopyRecord& record) {
  // With no copy kept the result is 1 and record is left untouched, so callers must look at the
  // result before using the record.
  if (m_manager.CopyTable() == nullptr) return 1;
  return m_manager.CopyTable()->ReadCopy(key, record);
}

void PostgresSettingsStore::WriteCopy() {
  if (LocalDBLogical::WorkstationCopyTable* copy = m_manager.CopyTable()) copy->WriteRemembered();
}

// Empty when no copy is kept. The path depends on both the store's name and the key, so each user
// of each store has a place of their own.
std::string PostgresSettingsStore::CopyPath(const LocalDBLogical::LocalConfigKey& key) const {
  const LocalDBLogical::WorkstationCopyTable* copy = m_manager.CopyTable();
  if (copy == nullptr) return std::string();
  return copy->Copy().PathFor(copy->StoreName(), key);
}

void PostgresSettingsStore::InterruptWaitsOn(int descriptor) {
  m_manager.Table().SetInterruptDescriptor(descriptor);
}

std::unique_ptr<LocalDBLogical::ConfigChangeFeed> PostgresSettingsStore::OpenFeed() {
  // On the table's connection, which has the interrupt descriptor already:
  // a monitor keeps one backend of the server, across outages too.
  auto feed = std::make_unique<LocalDBLogical::PostgresChangeFeed>();
  // The message is taken from the feed, not from the manager, because it is the feed's own Open
  // that failed.
  if (!feed->Open(m_manager.Table())) throw ToolError::Failed(feed->LastError());
  return feed;
}

void PostgresSettingsStore::KeepToOwnRows(const std::string& user, UserNamed named) {
  // Through an outage the run works on this workstation's copy, made while
  // the server answered this role.
  if (!m_manager.Table().IsOpen()) return;
  std::string role;
  // Negative means the question itself failed, 0 that the role is not held to its own rows, and
  // anything above 0 that it is. Only in the last case does the role's name have to equal the
  // user's.
  const int bound = m_manager.Table().OwnRowsOnly(role);
  if (bound < 0) throw ToolError::Failed(m_manager.Table().LastError());
  if (bound == 0 || role == user) return;
  const std::string shownRole = ShownName::Of(role);
  // For role 'anna' and user 'bert' the message ends in --user 'bert' when the option named him.
  // When the user came from the login name, it says so and suggests --user 'anna' instead.
  throw ToolError::Failed(
      "this database keeps each operator to their own settings: role '" + shownRole +
      "' may not use " +
      (named == UserNamed::kByOption ? "--user '" + ShownName::Of(user) + "'"
             : "the settings of '" + ShownName::Of(user) + "' (the login name; give --user '" +
                   shownRole + "')"));
}

bool PostgresSettingsStore::RefusedForPrivilege() {
  // The table's failure only while it is the last one the store tells of.
  LocalDBLogical::PostgresConfigTable& table = m_manager.Table();
  return table.FailureCount() > 0 && table.RefusedForPrivilege() &&
         table.LastError() == m_manager.LastError();
}

std::string PostgresSettingsStore::LastRefusal() { return m_manager.Table().LastRefusal(); }

bool PostgresSettingsStore::SecureRows(std::string& report) {
  std::vector<LocalDBLogical::PostgresConfigTable::SecuredTable> tables;
  std::string owner;
  // Any nonzero result leaves report as the caller passed it; it is cleared and filled only once
  // the tables have been secured.
  if (m_manager.Table().SecureRows(tables, owner) != 0) return false;
  report.clear();
  for (const auto& table : tables) {
    std::string policies;
    for (const std::string& policy : table.policies) {
      // The separator goes in front of every policy but the first, so policies p1 and p2 read "p1,
      // p2" and a single one has no comma.
      policies += (policies.empty() ? "" : ", ") + policy;
    }
    report += table.name + ": row-level security " +
              (table.wasOn ? "was already on" : "turned on") + "; " +
              (policies.empty() ? std::string("no policy") : "policy " + policies) + "\n";
  }
  report += Name() + " keeps each role to the settings of the user of its own name, history "
            "included; the tables' owner '" + ShownName::Of(owner) +
            "' (and any superuser or role with BYPASSRLS) still reads and changes every "
            "user's\n";
  return true;
}

// Uses the masked form of the URI, since this name ends up in error messages, the waiting notice
// and reports; m_uri itself should not be printed.
std::string PostgresSettingsStore::Name() const {
  return "database '" + ShownName::Of(LocalDBLogical::PostgresTarget(m_uri).MaskedUri()) + "'";
}

// A database on a server has no local files for a caller to keep its output away from.
std::vector<std::string> PostgresSettingsStore::Files() const { return {}; }
