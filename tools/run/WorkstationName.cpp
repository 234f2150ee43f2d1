/*
 * Takes the first non-empty name in order of precedence, so the host is asked only when neither
 * the argument nor the environment gives one.
 */
#include "WorkstationName.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ToolError.h"

std::string WorkstationName::Resolve(const std::string& given) {
  if (!given.empty()) return given;
  const char* fromEnvironment = std::getenv("LOCALCONFIG_WORKSTATION");
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  // The last byte stays zero, ending even a cut name.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
    throw ToolError::Failed(std::string("cannot tell this workstation's name (") +
                            std::strerror(errno) + "); give --workstation");
  }
  return host;
}
