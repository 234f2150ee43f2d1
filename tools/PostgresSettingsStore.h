// The settings in a PostgreSQL database that the workstations of a site
// share. A run's load-change-save is one transaction holding an advisory
// lock on the user's key (see PostgresConfigTable::BeginExclusive): runs for
// one user on any workstation follow one another, and a run that fails or is
// stopped anywhere stores nothing.
#pragma once

#include <PostgresDBManager.h>

#include "SettingsStore.h"

class PostgresSettingsStore : public SettingsStore {
 public:
  explicit PostgresSettingsStore(const std::string& uri);
  ~PostgresSettingsStore() override;

  void Open() override;
  void OpenForReading() override;
  LocalDBLogical::ILocalDBManager& Peer() override;
  LocalDBLogical::WorkstationConfigTable& Workstation() override;
  LocalDBLogical::ILocalConfigHistory& History() override;
  std::size_t FailureCount() const override;
  const std::string& LastError() const override;
  void BeginRun(const LocalDBLogical::LocalConfigKey& key) override;
  void CommitRun() override;
  void EndRun() override;
  std::unique_ptr<LocalDBLogical::ConfigChangeFeed> OpenFeed() override;
  std::string Name() const override;
  std::vector<std::string> Files() const override;

 private:
  std::string m_uri;
  LocalDBLogical::PostgresDBManager m_manager;
};
