#include "PostgresDBManager.h"

namespace LocalDBLogical {

PostgresDBManager::PostgresDBManager()
    : m_readOnly(false), m_workstation(m_table, m_table, m_table), m_user(RevisionAuthor::ProcessUser()) {
  // A merge of a change kept through an outage goes through the same
  // table: its revision is by this workstation too. The role is the
  // server's to name, in the statement that stores.
  m_table.SetAuthorSource([this] {
    return RevisionAuthor{m_user, m_workstation.Workstation(), m_program, std::string()};
  });
}

PostgresDBManager::~PostgresDBManager() = default;

std::string PostgresDBManager::GetResourceName() { return "LocalDBManager"; }

std::string PostgresDBManager::GetPluginName() { return "LocalDBManager"; }

ILocalConfigTable* PostgresDBManager::GetLocalConfigTable() {
  // The plugin reads and stores through the workstation's view of the
  // documents, over the copy kept for an outage when there is one.
  if (m_copyTable && !m_readOnly) {
    return m_table.IsOpen() || m_copyTable->Offline() ? &m_workstation : nullptr;
  }
  return m_table.IsOpen() ? &m_workstation : nullptr;
}

void PostgresDBManager::SetWorkstation(const std::string& name) { m_workstation.SetWorkstation(name); }

WorkstationConfigTable& PostgresDBManager::Workstation() { return m_workstation; }

void PostgresDBManager::SetProgram(const std::string& program) { m_program = program; }

ILocalConfigHistory* PostgresDBManager::GetHistory() {
  if (!m_table.IsOpen()) return nullptr;
  if (m_copyTable) return m_copyTable.get();
  return &m_table;
}

void PostgresDBManager::KeepWorkstationCopy(const std::string& folder,
                                            const std::string& workstation) {
  m_copyTable.reset(new WorkstationCopyTable(m_table, folder, workstation));
  m_workstation.SetWorkstation(workstation);
}

WorkstationCopyTable* PostgresDBManager::CopyTable() { return m_copyTable.get(); }

const WorkstationCopyTable* PostgresDBManager::CopyTable() const { return m_copyTable.get(); }

bool PostgresDBManager::Open(const std::string& uri) {
  m_readOnly = false;
  if (m_copyTable) {
    m_workstation.SetTable(*m_copyTable);
    m_workstation.SetPolicy(*m_copyTable);
  }
  return m_copyTable ? m_copyTable->Open(uri) : m_table.Open(uri);
}

bool PostgresDBManager::OpenReadOnly(const std::string& uri) {
  m_readOnly = true;
  m_workstation.SetTable(m_table);
  m_workstation.SetPolicy(m_table);
  if (m_copyTable) m_copyTable->UseStore(uri);
  return m_table.OpenReadOnly(uri);
}

const std::string& PostgresDBManager::LastError() const {
  return m_copyTable && !m_readOnly ? m_copyTable->LastError() : m_table.LastError();
}

std::size_t PostgresDBManager::FailureCount() const {
  return m_copyTable && !m_readOnly ? m_copyTable->FailureCount() : m_table.FailureCount();
}

std::size_t PostgresDBManager::ChangedSinceReadCount() const {
  return m_table.ChangedSinceReadCount();
}

void PostgresDBManager::HoldFirstRead(bool hold) { m_table.HoldFirstRead(hold); }

PostgresConfigTable& PostgresDBManager::Table() { return m_table; }

}  // namespace LocalDBLogical
