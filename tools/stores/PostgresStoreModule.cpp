#include "PostgresStoreModule.h"

#include <dlfcn.h>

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
  static NewPostgresStoreFunction entry = nullptr;
  if (entry == nullptr) {
    const std::string path = PluginLocation::Beside(LC_POSTGRES_STORE_FILE_NAME);
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      entry = reinterpret_cast<NewPostgresStoreFunction>(::dlsym(module, kEntry));
    }
    if (entry == nullptr) {
      const char* reason = ::dlerror();
      throw ToolError::Failed("cannot load the PostgreSQL store '" + path +
                              "': " + (reason ? reason : "no entry"));
    }
  }
  return std::unique_ptr<SettingsStore>(entry(uri.c_str()));
}
