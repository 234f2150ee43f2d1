// The entry of the module "localconfig-postgres.so" (see PostgresStoreModule).
#include "PostgresSettingsStore.h"

extern "C" __attribute__((visibility("default"))) SettingsStore* LocalConfig_NewPostgresStore(
    const char* uri) {
  return new PostgresSettingsStore(uri);
}
