// The settings in a SQLite database file on this machine. Runs of the tool
// on one file keep out of each other's load-change-save through the run's
// lock, the lock file of RunLock; each write is its own transaction.
#pragma once

#include <SqliteDBManager.h>

#include <memory>

#include "RunLock.h"
#include "SettingsStore.h"

class SqliteSettingsStore : public SettingsStore {
 public:
  explicit SqliteSettingsStore(const std::string& path);

  void Open() override;
  void OpenForReading() override;
  LocalDBLogical::ILocalDBManager& Peer() override;
  LocalDBLogical::WorkstationConfigTable& Workstation() override;
  void SetProgram(const std::string& program) override;
  LocalDBLogical::ILocalConfigHistory& History() override;
  std::size_t FailureCount() const override;
  const std::string& LastError() const override;
  std::size_t ChangedSinceReadCount() const override;
  void StartHoldingFirstRead() override;
  void StopHoldingFirstRead() override;
  void BeginRun(const LocalDBLogical::LocalConfigKey& key) override;
  void CommitRun() override;
  void EndRun() override;
  std::unique_ptr<LocalDBLogical::ConfigChangeFeed> OpenFeed() override;
  std::string Name() const override;
  std::vector<std::string> Files() const override;

 private:
  std::string m_path;
  LocalDBLogical::SqliteDBManager m_manager;
  std::unique_ptr<RunLock> m_lock;
};
