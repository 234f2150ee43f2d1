#include "SqliteSettingsStore.h"

#include <SqliteChangeFeed.h>

#include "FileIdentity.h"
#include "ShownName.h"
#include "ToolError.h"

namespace {

// Long enough for a queue of other runs on the same database to finish.
constexpr int kLockTimeoutMs = 120000;

}  // namespace

SqliteSettingsStore::SqliteSettingsStore(const std::string& path) : m_path(path) {}

void SqliteSettingsStore::Open() {
  // SQLite keeps the journal and the lock file beside the name a database is
  // opened by, so runs through two hard links of it would neither wait for
  // each other nor see what a run killed through the other one committed.
  const std::uintmax_t names = FileIdentity::LinkCount(m_path);
  if (names > 1) {
    throw ToolError::Failed("database file '" + ShownName::Of(m_path) + "' has " + std::to_string(names) +
                            " names (hard links); runs through different names could lose each "
                            "other's changes: keep one name (a symbolic link to it serves)");
  }
  if (!m_manager.Open(m_path)) throw ToolError::Failed(m_manager.LastError());
}

void SqliteSettingsStore::OpenForReading() {
  if (!m_manager.OpenReadOnly(m_path)) throw ToolError::Failed(m_manager.LastError());
}

LocalDBLogical::ILocalDBManager& SqliteSettingsStore::Peer() { return m_manager; }

void SqliteSettingsStore::SetProgram(const std::string& program) {
  m_manager.SetProgram(program);
}

LocalDBLogical::WorkstationConfigTable& SqliteSettingsStore::Workstation() {
  return m_manager.Workstation();
}

LocalDBLogical::ILocalConfigHistory& SqliteSettingsStore::History() {
  LocalDBLogical::ILocalConfigHistory* history = m_manager.GetHistory();
  if (history == nullptr) throw ToolError::Failed(Name() + " is not open");
  return *history;
}

std::size_t SqliteSettingsStore::FailureCount() const { return m_manager.FailureCount(); }

const std::string& SqliteSettingsStore::LastError() const { return m_manager.LastError(); }

std::size_t SqliteSettingsStore::ChangedSinceReadCount() const {
  return m_manager.ChangedSinceReadCount();
}

void SqliteSettingsStore::StartHoldingFirstRead() { m_manager.HoldFirstRead(true); }

void SqliteSettingsStore::StopHoldingFirstRead() { m_manager.HoldFirstRead(false); }

void SqliteSettingsStore::BeginRun(const LocalDBLogical::LocalConfigKey&) {
  if (!m_lock) m_lock.reset(new RunLock(m_path, kLockTimeoutMs));
}

// Every write of the peer is already a transaction of its own.
void SqliteSettingsStore::CommitRun() {}

void SqliteSettingsStore::EndRun() { m_lock.reset(); }

std::unique_ptr<LocalDBLogical::ConfigChangeFeed> SqliteSettingsStore::OpenFeed() {
  auto feed = std::make_unique<LocalDBLogical::SqliteChangeFeed>();
  if (!feed->Open(m_path)) throw ToolError::Failed(feed->LastError());
  return feed;
}

std::string SqliteSettingsStore::Name() const { return "database '" + ShownName::Of(m_path) + "'"; }

std::vector<std::string> SqliteSettingsStore::Files() const {
  const std::string real = FileIdentity::Resolved(m_path);
  return {real, real + "-wal", real + "-shm", real + "-journal", RunLock::PathFor(m_path)};
}
