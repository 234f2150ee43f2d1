// The psql process the benchmarks set beside the tool's: one statement as
// the private server's superuser, values printed bare, no start-up file
// read. LC_PSQL_PATH names the program (the target that includes this
// defines it).
#pragma once

#include <PrivateServer.h>

#include <string>
#include <vector>

inline std::vector<std::string> PsqlRun(const std::string& host, int port,
                                        const std::string& database, const std::string& sql) {
  return {LC_PSQL_PATH, "-X", "-q", "-A", "-t", "-h", host, "-p", std::to_string(port), "-U",
          PrivateServer::kAdmin, "-d", database, "-c", sql};
}
