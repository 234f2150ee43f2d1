/*
 * Loads the PostgreSQL store from a shared module when one is first asked for, so a run on a
 * SQLite file does not need the module.
 */
#include "PostgresStoreModule.h"

#include <dlfcn.h>

#include "ToolError.h"

std::unique_ptr<SettingsStore> PostgresStoreModule::NewStore(const std::string& uri) {
  static NewPostgresStoreFunction entry = nullptr;
  if (entry == nullptr) {
    // The handle is not closed after success, because the returned store's code lives in the
    // module.
    void* module = ::dlopen(LC_POSTGRES_STORE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      entry = reinterpret_cast<NewPostgresStoreFunction>(::dlsym(module, kEntry));
    }
    if (entry == nullptr) {
      const char* reason = ::dlerror();
      throw ToolError::Failed(std::string("cannot load the PostgreSQL store '") +
                              LC_POSTGRES_STORE_PATH + "': " + (reason ? reason : "no entry"));
    }
  }
  return std::unique_ptr<SettingsStore>(entry(uri.c_str()));
}
