// The "LocalDBManager" peer backed by a PostgreSQL database that several
// workstations may share. The host owns the manager, which owns the
// settings table handed out by GetLocalConfigTable.
//
// A host that gives a copy folder (KeepWorkstationCopy) gets the table
// wrapped in WorkstationCopyTable: the workstation keeps a copy of each
// user's settings and works on through an outage of the server.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <memory>
#include <string>

#include "PostgresConfigTable.h"
#include "WorkstationCopyTable.h"
#include "WorkstationConfigTable.h"

namespace LocalDBLogical {

class ORQ_POSTGRES_PEERS_API PostgresDBManager : public ILocalDBManager {
 public:
  PostgresDBManager();
  ~PostgresDBManager();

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
  // stores ("localconfig 1.0.0"), beside this process's user, the
  // workstation's name and the session's database role (see
  // RevisionAuthor). Until set, unknown.
  void SetProgram(const std::string& program);
  // The history of the table's documents; null until Open has succeeded.
  ILocalConfigHistory* GetHistory();

  // Keeps this workstation's copies in `folder` (made 0700 when missing),
  // under the name `workstation`; before Open.
  void KeepWorkstationCopy(const std::string& folder, const std::string& workstation);
  // The copy-keeping table; null unless KeepWorkstationCopy was called.
  WorkstationCopyTable* CopyTable();
  const WorkstationCopyTable* CopyTable() const;

  // See PostgresConfigTable::Open; LastError tells why it failed. With a
  // copy kept, true also when the server cannot be reached (see
  // WorkstationCopyTable::Open).
  bool Open(const std::string& uri);
  bool OpenReadOnly(const std::string& uri);
  const std::string& LastError() const;
  std::size_t FailureCount() const;
  // See the table's ChangedSinceReadCount.
  std::size_t ChangedSinceReadCount() const;
  // See the table's HoldFirstRead.
  void HoldFirstRead(bool hold);
  // The table itself, for hosts that bracket a load-change-save.
  PostgresConfigTable& Table();

 private:
  PostgresConfigTable m_table;
  std::unique_ptr<WorkstationCopyTable> m_copyTable;
  bool m_readOnly;
  WorkstationConfigTable m_workstation;
  std::string m_user;
  std::string m_program;
};

}  // namespace LocalDBLogical
