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

#include <sys/types.h>

#include <string>
#include <vector>

class PrivateServer {
 public:
  // The superuser, who connects without a password.
  static constexpr const char* kAdmin = "lc_admin";

  // The process's server, started on the first call, stopped at exit.
  static PrivateServer& Shared();

  // Starts the server, its folder made in `parent` (default $TMPDIR, else
  // /tmp); `durable` keeps its writes durable (fsync), as a site's server
  // does; `settings` ("NAME=VALUE", such as "max_connections=6") go over
  // the program's own. See Ready and Error.
  explicit PrivateServer(bool durable = false, const std::string& parent = std::string(),
                         const std::vector<std::string>& settings = {});
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Whether the server accepts connections; Error says why not.
  bool Ready() const;
  const std::string& Error() const;
  const std::string& SocketDirectory() const;
  int Port() const;

  // postgresql://USER[:PASSWORD]@/DATABASE?host=FOLDER&port=PORT
  std::string Uri(const std::string& database, const std::string& user = kAdmin,
                  const std::string& password = std::string()) const;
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
  bool Command(const std::string& command, const std::string& answer);
  // One line from the program; empty on end of output or after `timeoutMs`.
  std::string ReadLine(int timeoutMs);
  bool TakeReady(const std::string& line);

  pid_t m_owner;
  pid_t m_pid;
  int m_commands;
  int m_answers;
  std::string m_buffered;
  std::string m_error;
  std::string m_socketDirectory;
  int m_port;
  bool m_running;
  int m_databases;
};
