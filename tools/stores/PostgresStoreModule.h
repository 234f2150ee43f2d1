// The PostgreSQL store (PostgresSettingsStore) lives in a module of its own,
// "localconfig-postgres.so" beside the plugin (see PluginLocation::Beside),
// that the tool loads with dlopen only for a --db
// that names a PostgreSQL database: libpq and the libraries it brings would
// cost every run on a SQLite file a few milliseconds at start. The module
// stays loaded until the process ends.
#pragma once

#include <memory>
#include <string>

#include "SettingsStore.h"

// The module's one entry: a new store for the URI, owned by the caller.
extern "C" {
typedef SettingsStore* (*NewPostgresStoreFunction)(const char* uri);
}

class PostgresStoreModule {
 public:
  static constexpr const char* kEntry = "LocalConfig_NewPostgresStore";

  // Loads the module (once) and makes the store. Throws ToolError (failed)
  // when the module cannot be loaded.
  static std::unique_ptr<SettingsStore> NewStore(const std::string& uri);
};
