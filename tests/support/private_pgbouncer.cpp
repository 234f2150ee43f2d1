// private_pgbouncer: a PgBouncer of its caller's own in front of a private
// server (private_postgres), for the tests of the peer through a pooler. It
// makes a temporary folder, writes the pooler's configuration there, runs
// PgBouncer as its own child, listening only on a Unix socket in that
// folder, and answers on standard output:
//
//   (at start)  -> "ready FOLDER PORT" once the pooler serves the server
//
// or "failed REASON". At the end of its input -- the caller closed it or
// died, however it died -- or on SIGINT, SIGTERM or SIGHUP, it stops the
// pooler and removes the folder; the pooler is told to stop (SIGTERM) if
// this program itself is killed. It runs in a session of its own, so that
// a signal meant for the caller's process group does not end it before it
// has cleaned up. PgBouncer refuses to run as root: started as root, the
// folder belongs to "nobody", who runs the pooler.
//
// The pooler lets clients in as the server does: "lc_admin" without a
// password, every other role with its password (scram-sha-256), checked
// against the secret the server keeps, which the pooler reads as lc_admin
// and then uses to log in to the server; no password is written anywhere.
//
//   private_pgbouncer --server-socket DIR --server-port PORT
//                     --pool-mode transaction|session --pool-size N
//                     [--parent DIR]
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "ChildProgram.h"

namespace {

using child_program::kAdmin;
using child_program::Reply;
using child_program::ServerUser;

constexpr int kPort = 6432;
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(10);

struct Options {
  std::string serverSocket;
  std::string serverPort;
  std::string poolMode;
  std::string poolSize;
  std::string parent;
};

bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() < 6 && text.find_first_not_of("0123456789") == std::string::npos;
}

class Bouncer {
 public:
  explicit Bouncer(const Options& options) : m_options(options) {}
  ~Bouncer() { Remove(); }

  bool Start(std::string& error) {
    m_folder = child_program::MakeFolder(m_options.parent, "lc-pgb-", m_user, error);
    if (m_folder.empty()) return false;
    if (::access(LC_PGBOUNCER_PATH, X_OK) != 0) {
      error = std::string("no ") + LC_PGBOUNCER_PATH + " (Debian's package pgbouncer holds it)";
      return false;
    }
    // Every database of the server, as the client names it, for the user
    // the client logs in as.
    const std::string config = m_folder + "/pgbouncer.ini";
    std::ofstream ini(config, std::ios::trunc);
    ini << "[databases]\n"
        << "* = host=" << m_options.serverSocket << " port=" << m_options.serverPort << "\n"
        << "[pgbouncer]\n"
        << "listen_addr =\n"
        << "listen_port = " << kPort << "\n"
        << "unix_socket_dir = " << m_folder << "\n"
        << "pidfile =\n"
        << "logfile =\n"
        << "auth_type = hba\n"
        << "auth_hba_file = " << m_folder << "/hba.conf\n"
        << "auth_file = " << m_folder << "/users.txt\n"
        << "auth_user = " << kAdmin << "\n"
        << "auth_query = SELECT rolname, rolpassword FROM pg_authid"
        << " WHERE rolname = $1 AND rolcanlogin\n"
        << "pool_mode = " << m_options.poolMode << "\n"
        << "default_pool_size = " << m_options.poolSize << "\n"
        << "max_client_conn = 500\n";
    ini.close();
    std::ofstream hba(m_folder + "/hba.conf", std::ios::trunc);
    hba << child_program::AdminTrustedHba();
    hba.close();
    // The user that reads the others' secrets, who has no password.
    std::ofstream users(m_folder + "/users.txt", std::ios::trunc);
    users << "\"" << kAdmin << "\" \"\"\n";
    users.close();
    if (!ini || !hba || !users) {
      error = "cannot write the pooler's configuration in " + m_folder;
      return false;
    }
    for (const char* file : {"/pgbouncer.ini", "/hba.conf", "/users.txt"}) {
      if (m_user.change && ::chown((m_folder + file).c_str(), m_user.uid, m_user.gid) != 0) {
        error = "cannot give " + m_folder + file + " to 'nobody'";
        return false;
      }
    }
    const std::string log = m_folder + "/pgbouncer.log";
    m_pooler = child_program::Spawn({LC_PGBOUNCER_PATH, config}, log, m_user, SIGTERM);
    if (m_pooler < 0) {
      error = std::string("cannot start ") + LC_PGBOUNCER_PATH;
      return false;
    }
    // Ready once a client reaches the server through it.
    const std::string conninfo = child_program::AdminConnInfo(m_folder, kPort);
    return child_program::AwaitServing(
        m_pooler,
        [&conninfo] {
          PGconn* probe = PQconnectdb(conninfo.c_str());
          const bool served = PQstatus(probe) == CONNECTION_OK;
          PQfinish(probe);
          return served;
        },
        kStartTimeout, std::chrono::milliseconds(20), log, "pooler", "did not serve within 30 s",
        error);
  }

  void Remove() {
    // SIGTERM: the pooler's immediate shutdown.
    child_program::StopChild(m_pooler, {SIGTERM, SIGKILL}, kStopTimeout);
    m_pooler = -1;
    child_program::RemoveFolder(m_folder);
  }

  std::string ReadyLine() const { return child_program::ReadyLine(m_folder, kPort); }

 private:
  Options m_options;
  ServerUser m_user;
  std::string m_folder;
  pid_t m_pooler = -1;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--server-socket") {
      options.serverSocket = value;
    } else if (name == "--server-port") {
      options.serverPort = value;
    } else if (name == "--pool-mode") {
      options.poolMode = value;
    } else if (name == "--pool-size") {
      options.poolSize = value;
    } else if (name == "--parent") {
      options.parent = value;
    } else {
      options.serverSocket.clear();
      break;
    }
  }
  // What goes into the configuration is the caller's folder and numbers,
  // nothing that could add a line of its own.
  if (argc % 2 == 0 || options.serverSocket.empty() ||
      options.serverSocket.find_first_of("\n\r ") != std::string::npos ||
      !IsNumber(options.serverPort) || !IsNumber(options.poolSize) ||
      (options.poolMode != "transaction" && options.poolMode != "session")) {
    std::fprintf(stderr,
                 "usage: private_pgbouncer --server-socket DIR --server-port PORT"
                 " --pool-mode transaction|session --pool-size N [--parent DIR]\n");
    return 2;
  }

  const int stopSignals = child_program::Detach();
  if (stopSignals < 0) return 1;

  Bouncer bouncer(options);
  std::string error;
  if (!bouncer.Start(error)) {
    Reply("failed " + error);
    return 1;
  }
  Reply(bouncer.ReadyLine());

  // Nothing to do but wait for the end of the input or a stop signal.
  child_program::ReadCommands(stopSignals, nullptr);
  bouncer.Remove();
  return 0;
}
