#include "SqliteDBManager.h"

namespace LocalDBLogical {

SqliteDBManager::SqliteDBManager() : m_workstation(m_table, m_table, m_table) {
  // The role is the server's to name, in the statement that stores. The
  // process's user is looked up (a passwd lookup, through NSS) by the first
  // store that names it: a run that only reads never needs it.
  m_table.SetAuthorSource([this] {
    if (m_user.empty()) m_user = RevisionAuthor::ProcessUser();
    return RevisionAuthor{m_user, m_workstation.Workstation(), m_program, std::string()};
  });
}

std::string SqliteDBManager::GetResourceName() { return "LocalDBManager"; }

std::string SqliteDBManager::GetPluginName() { return "LocalDBManager"; }

ILocalConfigTable* SqliteDBManager::GetLocalConfigTable() {
  return m_table.IsOpen() ? &m_workstation : nullptr;
}

void SqliteDBManager::SetWorkstation(const std::string& name) { m_workstation.SetWorkstation(name); }

WorkstationConfigTable& SqliteDBManager::Workstation() { return m_workstation; }

void SqliteDBManager::SetProgram(const std::string& program) { m_program = program; }

ILocalConfigHistory* SqliteDBManager::GetHistory() {
  return m_table.IsOpen() ? &m_table : nullptr;
}

bool SqliteDBManager::Open(const std::string& path, int busyTimeoutMs) {
  return m_table.Open(path, busyTimeoutMs);
}

bool SqliteDBManager::OpenReadOnly(const std::string& path, int busyTimeoutMs) {
  return m_table.OpenReadOnly(path, busyTimeoutMs);
}

const std::string& SqliteDBManager::LastError() const { return m_table.LastError(); }

std::size_t SqliteDBManager::FailureCount() const { return m_table.FailureCount(); }

std::size_t SqliteDBManager::ChangedSinceReadCount() const {
  return m_table.ChangedSinceReadCount();
}

void SqliteDBManager::HoldFirstRead(bool hold) { m_table.HoldFirstRead(hold); }

}  // namespace LocalDBLogical
