#include "PostgresDBManager.h"

namespace LocalDBLogical {

PostgresDBManager::PostgresDBManager() = default;

std::string PostgresDBManager::GetResourceName() { return "LocalDBManager"; }

std::string PostgresDBManager::GetPluginName() { return "LocalDBManager"; }

ILocalConfigTable* PostgresDBManager::GetLocalConfigTable() {
  return m_table.IsOpen() ? &m_table : nullptr;
}

ILocalConfigHistory* PostgresDBManager::GetHistory() {
  return m_table.IsOpen() ? &m_table : nullptr;
}

bool PostgresDBManager::Open(const std::string& uri) { return m_table.Open(uri); }

bool PostgresDBManager::OpenReadOnly(const std::string& uri) { return m_table.OpenReadOnly(uri); }

const std::string& PostgresDBManager::LastError() const { return m_table.LastError(); }

std::size_t PostgresDBManager::FailureCount() const { return m_table.FailureCount(); }

std::size_t PostgresDBManager::ChangedSinceReadCount() const {
  return m_table.ChangedSinceReadCount();
}

void PostgresDBManager::HoldFirstRead(bool hold) { m_table.HoldFirstRead(hold); }

PostgresConfigTable& PostgresDBManager::Table() { return m_table; }

}  // namespace LocalDBLogical
