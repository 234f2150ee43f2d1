/*
 * Turns a running private server and the pooling options into a command line for the pooler's
 * program, then leaves starting it and awaiting its answer to PrivateProgram::Launch. The two
 * static checks let a test decide beforehand whether to skip or fail.
 */
#include "PrivateBouncer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Long enough for a first start on a loaded machine.
constexpr int kStartTimeoutMs = 60000;

}  // namespace

bool PrivateBouncer::Installed() {
  // An empty configured path counts as not installed, as does a file this process may not execute.
  return *LC_PGBOUNCER_PATH != '\0' && ::access(LC_PGBOUNCER_PATH, X_OK) == 0;
}

bool PrivateBouncer::Required() {
  const char* required = std::getenv("LC_REQUIRE_CORPORA");
  return required != nullptr && std::strcmp(required, "1") == 0;
}

PrivateBouncer::PrivateBouncer(const PrivateServer& server, PoolMode mode, int poolSize)
    : PrivateProgram("private pooler") {
  // The server's folder and port are known only once it is ready.
  if (!server.Ready()) {
    Fail("the private server does not run: " + server.Error());
    return;
  }
  Launch({LC_PRIVATE_PGBOUNCER_PATH, "--server-socket", server.SocketDirectory(), "--server-port",
          std::to_string(server.Port()), "--pool-mode",
          mode == PoolMode::kTransaction ? "transaction" : "session", "--pool-size",
          std::to_string(poolSize)},
         kStartTimeoutMs);
}
