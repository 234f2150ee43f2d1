/*
 * Makes the PostgreSQL store, either directly when it is linked in or through the entry function
 * of its module.
 */
#include "PostgresStoreModule.h"

#include "PluginLocation.h"
#include "ToolError.h"

#ifdef LC_POSTGRES_STORE_LINKED
#include "PostgresSettingsStore.h"
#endif

std::unique_ptr<SettingsStore> PostgresStoreModule::NewStore(const std::string& uri) {
#ifdef LC_POSTGRES_STORE_LINKED
  // A build whose leak checker cannot scan modules links the store in.
  return std::make_unique<PostgresSettingsStore>(uri);
#endif
  // Kept across calls, so the module is looked up once; if the lookup throws, it stays null and
  // the next call tries again.
  static NewPostgresStoreFunction entry = nullptr;
  if (entry == nullptr) {
    entry = reinterpret_cast<NewPostgresStoreFunction>(
        PluginLocation::ModuleEntry(LC_POSTGRES_STORE_FILE_NAME, kEntry, "PostgreSQL store"));
  }
  return std::unique_ptr<SettingsStore>(entry(uri.c_str()));
}
