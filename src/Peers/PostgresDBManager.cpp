#include "PostgresDBManager.h"

namespace LocalDBLogical {

PostgresDBManager::PostgresDBManager() : m_workstation(m_table, m_table) {}

std::string PostgresDBManager::GetResourceName() { return "LocalDBManager"; }

std::string PostgresDBManager::GetPluginName() { return "LocalDBManager"; }

ILocalConfigTable* PostgresDBManager::GetLocalConfigTable() {
  return m_table.IsOpen() ? &m_workstation : nullptr;
}

void PostgresDBManager::SetWorkstation(const std::string& name) { m_workstation.SetWorkstation(name); }

WorkstationConfigTable& PostgresDBManager::Workstation() { return m_workstation; }

ILocalConfigHistory* PostgresDBManager::GetHistory() {
  return m_table.IsOpen() ? &m_table : nullptr;
}

bool PostgresDBManager::Open(const std::string& uri) { return m_table.Open(uri); }

bool PostgresDBManager::OpenReadOnly(const std::string& uri) { return m_table.OpenReadOnly(uri); }

const std::string& PostgresDBManager::LastError() const { return m_table.LastError(); }

std::size_t PostgresDBManager::FailureCount() const { return m_table.FailureCount(); }

PostgresConfigTable& PostgresDBManager::Table() { return m_table; }

}  // namespace LocalDBLogical
