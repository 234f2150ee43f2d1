// The "LocalDBManager" peer backed by one SQLite database file. The host owns
// the manager, which owns the settings table handed out by GetLocalConfigTable.
#pragma once

#include <host/LocalDBManager.h>

#include <string>

#include "SqliteConfigTable.h"

namespace LocalDBLogical {

class SqliteDBManager : public ILocalDBManager {
 public:
  SqliteDBManager();

  std::string GetResourceName() override;
  std::string GetPluginName() override;
  // Null until Open has succeeded.
  ILocalConfigTable* GetLocalConfigTable() override;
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
};

}  // namespace LocalDBLogical
