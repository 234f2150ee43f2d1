// The entry of the module "localconfig-console.so" (see ConsoleModule).
#include <exception>

#include "ConsoleModule.h"
#include "ConsoleServer.h"

extern "C" __attribute__((visibility("default"))) int LocalConfig_ServeConsole(
    const ConsoleSettings& settings, std::string& failure) {
  try {
    return ConsoleServer(settings).Serve(failure);
  } catch (const std::exception& error) {
    failure = error.what();
    return 1;
  }
}
