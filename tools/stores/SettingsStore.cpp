/*
 * Chooses the kind of store from the address and returns it unopened, so the caller still has to
 * open it.
 */
#include "SettingsStore.h"

#include "PostgresStoreModule.h"
#include "SqliteSettingsStore.h"
#include "StoreAddress.h"
#include "ToolError.h"

std::unique_ptr<SettingsStore> SettingsStore::For(const std::string& address,
                                                  const std::string& source) {
  switch (StoreAddress::Classify(address, source)) {
    case StoreAddress::Kind::PostgresUri: {
      std::unique_ptr<SettingsStore> store = PostgresStoreModule::NewStore(address);
      // Checked before any connection is tried; the refusal names the source the address came
      // from.
      const std::string problem = store->AddressProblem();
      if (!problem.empty()) throw ToolError::Failed(StoreAddress::Refusal(source, problem));
      return store;
    }
    case StoreAddress::Kind::SqliteFile:
      break;
  }
  return std::make_unique<SqliteSettingsStore>(address);
}

// Dereferences the peer's table unchecked, so the peer must have one by the time this is called.
LocalDBLogical::ILocalConfigTable& SettingsStore::Table() { return *Peer().GetLocalConfigTable(); }
