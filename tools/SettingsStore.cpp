/*
 * Chooses the store class from the form of the address; a text that Classify refuses leaves as its
 * ToolError before any store is made.
 */
#include "SettingsStore.h"

#include "PostgresStoreModule.h"
#include "SqliteSettingsStore.h"
#include "StoreAddress.h"

std::unique_ptr<SettingsStore> SettingsStore::For(const std::string& address) {
  switch (StoreAddress::Classify(address)) {
    case StoreAddress::Kind::PostgresUri:
      return PostgresStoreModule::NewStore(address);
    case StoreAddress::Kind::SqliteFile:
      break;
  }
  return std::make_unique<SqliteSettingsStore>(address);
}

LocalDBLogical::ILocalConfigTable& SettingsStore::Table() { return *Peer().GetLocalConfigTable(); }
