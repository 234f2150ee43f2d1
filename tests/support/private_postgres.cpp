// private_postgres: a PostgreSQL server of its caller's own, for tests, the
// benchmarks and the demo. It makes a new cluster (initdb) in a temporary
// folder, runs the server as its own child, listening only on a Unix socket
// in that folder, and takes commands on standard input:
//
//   (at start)  -> "ready FOLDER PORT" once the server accepts connections
//   stop        -> "stopped"   (a fast shutdown; the cluster is kept)
//   start       -> "ready FOLDER PORT"
//
// Any failure answers "failed REASON". At the end of its input -- the caller
// closed it or died, however it died -- or on SIGINT, SIGTERM or SIGHUP, it
// stops the server and removes the folder. It runs in a session of its own,
// so that a signal meant for the caller's process group does not end it
// before it has cleaned up, and the server is told to quit (SIGQUIT) if this
// program itself is killed. The server refuses to run as root: started as
// root, the cluster belongs to "nobody", which runs initdb and the server.
//
// The superuser "lc_admin" connects through the socket without a password;
// every other role needs its password (scram-sha-256).
//
//   private_postgres [--fsync] [--parent DIR] [--setting NAME=VALUE]...
//
// --fsync keeps the server's durable writes (off by default: a test
// cluster does not need to survive a crash of the machine); --parent names
// where the folder is made (default $TMPDIR, else /tmp); each --setting is
// given to the server after its own defaults, so that it overrides them
// (the site-scale benchmarks raise max_connections).
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProgram.h"

extern char** environ;

namespace {

using child_program::kAdmin;
using child_program::Reply;
using child_program::ServerUser;
using child_program::Spawn;
using child_program::Tail;

constexpr int kPort = 5432;
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(30);

struct Options {
  bool fsync = false;
  std::string parent;
  std::vector<std::string> settings;  // NAME=VALUE, each one argument
};

class Cluster {
 public:
  Cluster(const Options& options) : m_options(options) {}
  ~Cluster() { Remove(); }

  bool Create(std::string& error) {
    m_folder = child_program::MakeFolder(m_options.parent, "lc-pg-", m_user, error);
    if (m_folder.empty()) return false;
    const std::string initdb = std::string(LC_POSTGRES_BINDIR) + "/initdb";
    if (::access(initdb.c_str(), X_OK) != 0) {
      error = "no " + initdb + " (Debian's package postgresql holds it)";
      return false;
    }
    const std::string log = m_folder + "/initdb.log";
    const pid_t pid = Spawn({initdb, "-D", Data(), "-U", kAdmin, "-A", "trust", "-E", "UTF8",
                             "--locale=C", "--no-sync"},
                            log, m_user, SIGQUIT);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      error = "initdb failed: " + Tail(log);
      return false;
    }
    std::ofstream hba(Data() + "/pg_hba.conf", std::ios::trunc);
    hba << child_program::AdminTrustedHba();
    hba.close();
    if (!hba) {
      error = "cannot write " + Data() + "/pg_hba.conf";
      return false;
    }
    return true;
  }

  bool Start(std::string& error) {
    if (m_server > 0) return true;
    const std::string postgres = std::string(LC_POSTGRES_BINDIR) + "/postgres";
    std::vector<std::string> arguments = {postgres,
                                          "-D",
                                          Data(),
                                          "-p",
                                          std::to_string(kPort),
                                          "-c",
                                          "listen_addresses=",
                                          "-c",
                                          "unix_socket_directories=" + m_folder,
                                          "-c",
                                          "shared_buffers=16MB",
                                          "-c",
                                          "max_connections=200",
                                          "-c",
                                          "wal_level=minimal",
                                          "-c",
                                          "max_wal_senders=0"};
    if (!m_options.fsync) {
      for (const char* setting : {"fsync=off", "full_page_writes=off", "synchronous_commit=off"}) {
        arguments.push_back("-c");
        arguments.push_back(setting);
      }
    }
    for (const std::string& setting : m_options.settings) {
      arguments.push_back("-c");
      arguments.push_back(setting);
    }
    const std::string log = m_folder + "/server.log";
    m_server = Spawn(arguments, log, m_user, SIGQUIT);
    if (m_server < 0) {
      error = "cannot start " + postgres;
      return false;
    }
    const std::string conninfo = child_program::AdminConnInfo(m_folder, kPort);
    if (child_program::AwaitServing(
            m_server, [&conninfo] { return PQping(conninfo.c_str()) == PQPING_OK; },
            kStartTimeout, std::chrono::milliseconds(10), log, "server",
            "did not accept connections within a minute", error)) {
      return true;
    }
    Stop();
    return false;
  }

  void Stop() {
    if (m_server <= 0) return;
    // Fast shutdown first: open transactions are rolled back and sessions
    // ended, as when an administrator stops a site's server.
    child_program::StopChild(m_server, {SIGINT, SIGQUIT, SIGKILL}, kStopTimeout);
    m_server = -1;
  }

  void Remove() {
    Stop();
    child_program::RemoveFolder(m_folder);
  }

  std::string ReadyLine() const { return child_program::ReadyLine(m_folder, kPort); }

 private:
  std::string Data() const { return m_folder + "/data"; }

  Options m_options;
  ServerUser m_user;
  std::string m_folder;
  pid_t m_server = -1;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--fsync") {
      options.fsync = true;
    } else if (argument == "--parent" && i + 1 < argc) {
      options.parent = argv[++i];
    } else if (argument == "--setting" && i + 1 < argc &&
               std::strchr(argv[i + 1], '=') != nullptr) {
      options.settings.push_back(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: private_postgres [--fsync] [--parent DIR] [--setting NAME=VALUE]...\n");
      return 2;
    }
  }
  // Nothing of the caller's libpq environment reaches the cluster.
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "PG", 2) == 0) {
      inherited.push_back(std::string(*entry).substr(0, std::strcspn(*entry, "=")));
    }
  }
  for (const std::string& name : inherited) ::unsetenv(name.c_str());

  const int stopSignals = child_program::Detach();
  if (stopSignals < 0) return 1;

  Cluster cluster(options);
  std::string error;
  if (!cluster.Create(error) || !cluster.Start(error)) {
    Reply("failed " + error);
    return 1;
  }
  Reply(cluster.ReadyLine());

  child_program::ReadCommands(stopSignals, [&cluster, &error](const std::string& command) {
    if (command == "stop") {
      cluster.Stop();
      Reply("stopped");
    } else if (command == "start") {
      Reply(cluster.Start(error) ? cluster.ReadyLine() : "failed " + error);
    } else {
      Reply("failed unknown command '" + command + "'");
    }
  });
  cluster.Remove();
  return 0;
}
