// The "LocalDBManager" peer backed by a PostgreSQL database that several
// workstations may share. The host owns the manager, which owns the
// settings table handed out by GetLocalConfigTable.
#pragma once

#include <host/LocalDBManager.h>

#include <string>

#include "PostgresConfigTable.h"

namespace LocalDBLogical {

class PostgresDBManager : public ILocalDBManager {
 public:
  PostgresDBManager();

  std::string GetResourceName() override;
  std::string GetPluginName() override;
  // Null until Open has succeeded.
  ILocalConfigTable* GetLocalConfigTable() override;
  // The history of the table's documents; null until Open has succeeded.
  ILocalConfigHistory* GetHistory();

  // See PostgresConfigTable::Open; LastError tells why it failed.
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
};

}  // namespace LocalDBLogical
