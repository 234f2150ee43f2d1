// A PgBouncer of the caller's own in front of a private server: the
// private_pgbouncer program, started with pipes on its standard input and
// output, writes the pooler's configuration in a temporary folder and
// serves on a Unix socket there every database of the server, to the roles
// the server lets in (lc_admin without a password, the others with theirs).
// The program stops the pooler and removes the folder when this object
// goes, and equally when the process that started it ends in any way, since
// its input then closes.
//
// A test that needs one starts it with LC_NEED_PGBOUNCER() first: without
// Debian's pgbouncer the test is skipped, saying why, unless
// LC_REQUIRE_CORPORA=1 says that every optional tool must be there (then it
// fails).
#pragma once

#include <sys/types.h>

#include <string>

#include "PrivateServer.h"

class PrivateBouncer {
 public:
  enum class PoolMode { kTransaction, kSession };

  // Whether the pgbouncer program is installed.
  static bool Installed();
  // Whether a missing pgbouncer fails the test rather than skipping it.
  static bool Required();

  // Starts a pooler in front of `server` in `mode`, with at most `poolSize`
  // server connections per database and user. See Ready and Error.
  PrivateBouncer(const PrivateServer& server, PoolMode mode, int poolSize);
  ~PrivateBouncer();
  PrivateBouncer(const PrivateBouncer&) = delete;
  PrivateBouncer& operator=(const PrivateBouncer&) = delete;

  // Whether the pooler serves the server; Error says why not.
  bool Ready() const;
  const std::string& Error() const;
  const std::string& SocketDirectory() const;
  int Port() const;

  // postgresql://USER[:PASSWORD]@/DATABASE?host=FOLDER&port=PORT, through
  // the pooler.
  std::string Uri(const std::string& database, const std::string& user = PrivateServer::kAdmin,
                  const std::string& password = std::string()) const;

 private:
  // One line from the program; empty on end of output or after `timeoutMs`.
  std::string ReadLine(int timeoutMs);

  pid_t m_owner;
  pid_t m_pid;
  int m_commands;
  int m_answers;
  std::string m_buffered;
  std::string m_error;
  std::string m_socketDirectory;
  int m_port;
  bool m_running;
};

// In a test body or SetUp: returns from it, skipped or failed, when
// pgbouncer is not installed.
#define LC_NEED_PGBOUNCER()                                                               \
  do {                                                                                    \
    if (!PrivateBouncer::Installed()) {                                                   \
      if (PrivateBouncer::Required()) {                                                   \
        FAIL() << "pgbouncer is not installed (LC_REQUIRE_CORPORA=1 requires it; "        \
                  "./scripts/install-deps installs Debian's package pgbouncer)";          \
      }                                                                                   \
      GTEST_SKIP() << "pgbouncer is not installed (./scripts/install-deps installs "      \
                      "Debian's package pgbouncer)";                                      \
    }                                                                                     \
  } while (false)
