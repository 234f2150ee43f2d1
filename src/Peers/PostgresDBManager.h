// The "LocalDBManager" peer backed by a PostgreSQL database that several
// workstations may share. The host owns the manager, which owns the
// settings table handed out by GetLocalConfigTable.
#pragma once

#include <host/LocalDBManager.h>

#include <string>

#include "PostgresConfigTable.h"
#include "WorkstationConfigTable.h"

namespace LocalDBLogical {

class PostgresDBManager : public ILocalDBManager {
 public:
  PostgresDBManager();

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
  // The history of the table's documents; null until Open has succeeded.
  ILocalConfigHistory* GetHistory();

  // See PostgresConfigTable::Open; LastError tells why it failed.
  bool Open(const std::string& uri);
  bool OpenReadOnly(const std::string& uri);
  const std::string& LastError() const;
  std::size_t FailureCount() const;
  // The table itself, for hosts that bracket a load-change-save.
  PostgresConfigTable& Table();

 private:
  PostgresConfigTable m_table;
  WorkstationConfigTable m_workstation;
};

}  // namespace LocalDBLogical
