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

#include "PrivateProgram.h"
#include "PrivateServer.h"

// Ready, Error, SocketDirectory, Port and Uri (through the pooler) come
// from PrivateProgram.
class PrivateBouncer : public PrivateProgram {
 public:
  enum class PoolMode { kTransaction, kSession };

  // Whether the pgbouncer program is installed.
  static bool Installed();
  // Whether a missing pgbouncer fails the test rather than skipping it.
  static bool Required();

  // Starts a pooler in front of `server` in `mode`, with at most `poolSize`
  // server connections per database and user. See Ready and Error.
  PrivateBouncer(const PrivateServer& server, PoolMode mode, int poolSize);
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
