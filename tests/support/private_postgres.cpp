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
//   private_postgres [--fsync] [--parent DIR] [--set NAME=VALUE]...
//
// --fsync keeps the server's durable writes (off by default: a test
// cluster does not need to survive a crash of the machine); --parent names
// where the folder is made (default $TMPDIR, else /tmp); each --set gives
// the server a setting of its configuration over this program's own (a
// test of a server with few connections: --set max_connections=6).
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kPort = 5432;
const char kAdmin[] = "lc_admin";
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(30);

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  if (::write(g_signalPipe[1], "!", 1) < 0) {
  }
  errno = saved;
}

struct Options {
  bool fsync = false;
  std::string parent;
  std::vector<std::string> settings;
};

struct ServerUser {
  bool change = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Every directory on the way must let the server's user through.
bool TraversableByOthers(const std::filesystem::path& path) {
  std::filesystem::path walked;
  for (const auto& part : std::filesystem::absolute(path)) {
    walked /= part;
    struct stat status;
    if (::stat(walked.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

std::string Tail(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last.empty() ? "(nothing in " + path + ")" : last;
}

void Reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// In a child: gives up root for the server's user, so that initdb and the
// server accept to run.
void BecomeServerUser(const ServerUser& user) {
  if (!user.change) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
    ::_exit(120);
  }
}

// Starts `argv` as a child with its output appended to `logPath`.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& logPath,
            const ServerUser& user, bool quitWithParent) {
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return -1;
  if (user.change && ::fchown(log, user.uid, user.gid) != 0) {
    ::close(log);
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) ::_exit(121);
    BecomeServerUser(user);
    // Set after the change of user, which clears it.
    if (quitWithParent && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent)) {
      ::_exit(122);
    }
    ::execv(argv[0], argv.data());
    ::_exit(123);
  }
  ::close(log);
  return pid;
}

class Cluster {
 public:
  Cluster(const Options& options) : m_options(options) {}
  ~Cluster() { Remove(); }

  bool Create(std::string& error) {
    std::string parent = m_options.parent;
    if (parent.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      parent = tmp && *tmp ? tmp : "/tmp";
    }
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr) {
        error = "running as root, and there is no user 'nobody' to run the server";
        return false;
      }
      m_user = {true, nobody->pw_uid, nobody->pw_gid};
      if (!TraversableByOthers(parent)) parent = "/tmp";
    }
    // The socket's path must fit a socket address (108 bytes).
    if (parent.size() + 40 > 100) parent = "/tmp";
    std::string pattern = parent + "/lc-pg-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = "cannot make a folder in " + parent + ": " + std::strerror(errno);
      return false;
    }
    m_folder = pattern;
    if (m_user.change && ::chown(m_folder.c_str(), m_user.uid, m_user.gid) != 0) {
      error = "cannot give " + m_folder + " to 'nobody': " + std::strerror(errno);
      return false;
    }
    const std::string initdb = std::string(LC_POSTGRES_BINDIR) + "/initdb";
    if (::access(initdb.c_str(), X_OK) != 0) {
      error = "no " + initdb + " (Debian's package postgresql holds it)";
      return false;
    }
    const std::string log = m_folder + "/initdb.log";
    const pid_t pid = Spawn({initdb, "-D", Data(), "-U", kAdmin, "-A", "trust", "-E", "UTF8",
                             "--locale=C", "--no-sync"},
                            log, m_user, true);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      error = "initdb failed: " + Tail(log);
      return false;
    }
    std::ofstream hba(Data() + "/pg_hba.conf", std::ios::trunc);
    hba << "local all " << kAdmin << " trust\n"
        << "local all all scram-sha-256\n";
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
    // The caller's settings come last: the server takes the last of each.
    for (const std::string& setting : m_options.settings) {
      arguments.push_back("-c");
      arguments.push_back(setting);
    }
    const std::string log = m_folder + "/server.log";
    m_server = Spawn(arguments, log, m_user, true);
    if (m_server < 0) {
      error = "cannot start " + postgres;
      return false;
    }
    const std::string conninfo = "host=" + m_folder + " port=" + std::to_string(kPort) +
                                 " dbname=postgres user=" + kAdmin + " connect_timeout=5";
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(m_server, &status, WNOHANG) == m_server) {
        m_server = -1;
        error = "the server ended at start: " + Tail(log);
        return false;
      }
      if (PQping(conninfo.c_str()) == PQPING_OK) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "the server did not accept connections within a minute: " + Tail(log);
    Stop();
    return false;
  }

  void Stop() {
    if (m_server <= 0) return;
    // Fast shutdown first: open transactions are rolled back and sessions
    // ended, as when an administrator stops a site's server.
    for (int signal : {SIGINT, SIGQUIT, SIGKILL}) {
      ::kill(m_server, signal);
      const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
      while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_server, &status, WNOHANG) == m_server) {
          m_server = -1;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  void Remove() {
    Stop();
    if (m_folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    m_folder.clear();
  }

  std::string ReadyLine() const { return "ready " + m_folder + " " + std::to_string(kPort); }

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
    } else if (argument == "--set" && i + 1 < argc && std::strchr(argv[i + 1], '=') != nullptr &&
               argv[i + 1][0] != '=') {
      options.settings.push_back(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: private_postgres [--fsync] [--parent DIR] [--set NAME=VALUE]...\n");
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

  ::setsid();
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &OnSignal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  Cluster cluster(options);
  std::string error;
  if (!cluster.Create(error) || !cluster.Start(error)) {
    Reply("failed " + error);
    return 1;
  }
  Reply(cluster.ReadyLine());

  std::string pending;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    char buffer[256];
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (command == "stop") {
        cluster.Stop();
        Reply("stopped");
      } else if (command == "start") {
        Reply(cluster.Start(error) ? cluster.ReadyLine() : "failed " + error);
      } else {
        Reply("failed unknown command '" + command + "'");
      }
    }
  }
  cluster.Remove();
  return 0;
}
