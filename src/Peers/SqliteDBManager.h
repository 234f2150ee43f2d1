// The "LocalDBManager" peer backed by one SQLite database file. The host owns
// the manager, which owns the settings table handed out by GetLocalConfigTable.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <string>

#include "SqliteConfigTable.h"
#include "WorkstationConfigTable.h"

namespace LocalDBLogical {

class ORQ_PEERS_API SqliteDBManager : public ILocalDBManager {
 public:
  SqliteDBManager();

  std::string GetResourceName() override;
  std::string GetPluginName() override;
  // Null until Open has succeeded. The table as this workstation sees it
  // (see WorkstationConfigTable): its own values of the workstation fields.
  ILocalConfigTable* GetLocalConfigTable() override;
  // The name under which the database keeps this workstation's values;
  // given before the plugin loads. Until then, the host name.
  void SetWorkstation(const std::string& name);
  // The layer the plugin is given, for hosts and tools that read revisions
  // as this workstation does or change which fields are the workstation's.
  WorkstationConfigTable& Workstation();
  // The program named as the author of every revision this manager's table
  // stores ("localconfig 1.0.0"), beside this process's user and the
  // workstation's name (see RevisionAuthor). Until set, unknown.
  void SetProgram(const std::string& program);
  // The history of the table's documents; null until Open has succeeded.
  ILocalConfigHistory* GetHistory();

  // See SqliteConfigTable::Open and OpenReadOnly; LastError tells why one
  // failed.
  bool Open(const std::string& path, int busyTimeoutMs = SqliteConfigTable::kDefaultBusyTimeoutMs);
  bool OpenReadOnly(const std::string& path,
                    int busyTimeoutMs = SqliteConfigTable::kDefaultBusyTimeoutMs);
  const std::string& LastError() const;
  std::size_t FailureCount() const;
  // See the table's ChangedSinceReadCount.
  std::size_t ChangedSinceReadCount() const;
  // See the table's HoldFirstRead.
  void HoldFirstRead(bool hold);

 private:
  SqliteConfigTable m_table;
  WorkstationConfigTable m_workstation;
  std::string m_user;
  std::string m_program;
};

}  // namespace LocalDBLogical
