#include "SettingsStore.h"

#include "PostgresSettingsStore.h"
#include "SqliteSettingsStore.h"
#include "StoreAddress.h"

std::unique_ptr<SettingsStore> SettingsStore::For(const std::string& address) {
  switch (StoreAddress::Classify(address)) {
    case StoreAddress::Kind::PostgresUri:
      return std::make_unique<PostgresSettingsStore>(address);
    case StoreAddress::Kind::SqliteFile:
      break;
  }
  return std::make_unique<SqliteSettingsStore>(address);
}

LocalDBLogical::ILocalConfigTable& SettingsStore::Table() { return *Peer().GetLocalConfigTable(); }
