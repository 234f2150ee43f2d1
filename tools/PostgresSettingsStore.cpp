/*
 * Forwards each store operation to one PostgresDBManager and turns a failed result into a
 * ToolError carrying the manager's last error. Whether a run is in progress is not recorded here
 * but asked of the manager's table, so BeginRun, CommitRun and EndRun work on the same
 * transaction. Open or OpenForReading has to succeed before the store is used.
 */
#include "PostgresSettingsStore.h"

#include <PostgresChangeFeed.h>
#include <PostgresTarget.h>

#include "ToolError.h"

PostgresSettingsStore::PostgresSettingsStore(const std::string& uri) : m_uri(uri) {}

PostgresSettingsStore::~PostgresSettingsStore() { EndRun(); }

void PostgresSettingsStore::Open() {
  if (!m_manager.Open(m_uri)) throw ToolError::Failed(m_manager.LastError());
}

void PostgresSettingsStore::OpenForReading() {
  if (!m_manager.OpenReadOnly(m_uri)) throw ToolError::Failed(m_manager.LastError());
}

LocalDBLogical::ILocalDBManager& PostgresSettingsStore::Peer() { return m_manager; }

LocalDBLogical::WorkstationConfigTable& PostgresSettingsStore::Workstation() {
  return m_manager.Workstation();
}

LocalDBLogical::ILocalConfigHistory& PostgresSettingsStore::History() {
  LocalDBLogical::ILocalConfigHistory* history = m_manager.GetHistory();
  if (history == nullptr) throw ToolError::Failed(Name() + " is not open");
  return *history;
}

std::size_t PostgresSettingsStore::FailureCount() const { return m_manager.FailureCount(); }

const std::string& PostgresSettingsStore::LastError() const { return m_manager.LastError(); }

void PostgresSettingsStore::BeginRun(const LocalDBLogical::LocalConfigKey& key) {
  // A transaction already open is kept, so a second BeginRun does not nest, and its key is not
  // locked if it differs from the first.
  if (m_manager.Table().InTransaction()) return;
  if (!m_manager.Table().BeginExclusive(key)) throw ToolError::Failed(m_manager.LastError());
}

void PostgresSettingsStore::CommitRun() {
  // Without a transaction there is nothing to make final, so a repeated CommitRun returns without
  // an error.
  if (!m_manager.Table().InTransaction()) return;
  if (!m_manager.Table().Commit()) {
    throw ToolError::Failed("nothing of this run was stored: " + m_manager.LastError());
  }
}

// The destructor comes here too, so a run left by an exception is also rolled back.
void PostgresSettingsStore::EndRun() { m_manager.Table().Rollback(); }

std::unique_ptr<LocalDBLogical::ConfigChangeFeed> PostgresSettingsStore::OpenFeed() {
  auto feed = std::make_unique<LocalDBLogical::PostgresChangeFeed>();
  if (!feed->Open(m_uri)) throw ToolError::Failed(feed->LastError());
  return feed;
}

std::string PostgresSettingsStore::Name() const {
  return "database '" + LocalDBLogical::PostgresTarget(m_uri).MaskedUri() + "'";
}

std::vector<std::string> PostgresSettingsStore::Files() const { return {}; }
