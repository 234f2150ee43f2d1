// A PostgreSQL server of the caller's own: the private_postgres program,
// started with pipes on its standard input and output, makes a cluster in a
// temporary folder and serves it on a Unix socket there. The program stops
// the server and removes the folder when this object goes, and equally when
// the process that started it ends in any way, since its input then closes;
// no server is expected to run beforehand and none is left behind.
//
// Tests use Shared(), the server of their process, and a database of their
// own on it (CreateDatabase); a test that stops and starts the server starts
// a PrivateServer of its own.
#pragma once

#include <string>
#include <vector>

#include "PrivateProgram.h"

// Ready, Error, SocketDirectory, Port, Uri and kAdmin (the superuser, who
// connects without a password) come from PrivateProgram.
class PrivateServer : public PrivateProgram {
 public:
  // The process's server, started on the first call, stopped at exit.
  static PrivateServer& Shared();

  // Starts the server, its folder made in `parent` (default $TMPDIR, else
  // /tmp); `durable` keeps its writes durable (fsync), as a site's server
  // does; `settings` (NAME=VALUE each) override the server's defaults, e.g.
  // a max_connections above the usual 200. See Ready and Error.
  explicit PrivateServer(bool durable = false, const std::string& parent = std::string(),
                         const std::vector<std::string>& settings = {});

  // A new, empty database with a name of its own; empty on failure.
  std::string CreateDatabase();
  // A login role with a password, allowed to use `database` (and to create
  // tables in it when `owner`).
  bool CreateRole(const std::string& database, const std::string& role, const std::string& password,
                  bool owner);

  // A fast shutdown (open transactions rolled back, sessions ended); the
  // cluster is kept for Start.
  bool Stop();
  bool Start();
  // Stop and Start, as an administrator's fast restart of a site's server:
  // every session ends, and the server then serves the same folder and
  // port again.
  bool Restart();

 private:
  int m_databases;
};
