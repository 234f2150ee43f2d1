// The settings in a PostgreSQL database that the workstations of a site
// share. A run's load-change-save is one transaction holding the run's lock,
// an advisory lock on the user's key (see PostgresConfigTable::BeginRun): runs for
// one user on any workstation follow one another, and a run that fails or is
// stopped anywhere stores nothing.
#pragma once

#include <PostgresDBManager.h>

#include "SettingsStore.h"

class PostgresSettingsStore : public SettingsStore {
 public:
  explicit PostgresSettingsStore(const std::string& uri);
  ~PostgresSettingsStore() override;

  std::string AddressProblem() const override;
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
  bool ServerAway() override;
  void BeginRun(const LocalDBLogical::LocalConfigKey& key) override;
  void CommitRun() override;
  void EndRun() override;
  void InterruptWaitsOn(int descriptor) override;
  std::unique_ptr<LocalDBLogical::ConfigChangeFeed> OpenFeed() override;
  void KeepCopy(const std::string& folder, const std::string& workstation,
                OfflineWrites offlineWrites) override;
  bool Offline() const override;
  std::string OfflineReason() const override;
  LocalDBLogical::SyncOutcome SendPending(const LocalDBLogical::LocalConfigKey& key) override;
  int ReadCopy(const LocalDBLogical::LocalConfigKey& key,
               LocalDBLogical::CopyRecord& record) override;
  void WriteCopy() override;
  std::string CopyPath(const LocalDBLogical::LocalConfigKey& key) const override;
  void KeepToOwnRows(const std::string& user, UserNamed named) override;
  bool RefusedForPrivilege() override;
  std::string LastRefusal() override;
  bool SecureRows(std::string& report) override;
  std::string Name() const override;
  std::vector<std::string> Files() const override;

 private:
  std::string m_uri;
  LocalDBLogical::PostgresDBManager m_manager;
  // Within BeginRun and CommitRun or EndRun, when a copy is kept.
  bool m_inRun;
};
