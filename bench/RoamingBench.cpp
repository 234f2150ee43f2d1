// The roaming cases, on a PostgreSQL server that the benchmark starts itself
// (durable, its cluster on a memory file system when there is one):
//
//  - a whole `localconfig get` process on the full configuration stored in
//    the database, beside a `psql` process reading the same row;
//  - the time from the commit of a change of the user's settings (stored
//    through the same peer as `set` stores it) to `localconfig monitor`
//    printing it, beside a bare NOTIFY on one libpq connection reaching a
//    LISTEN on another;
//  - 32 workstations logging in at once: 32 `get` processes started
//    together, one user each, every one succeeding, beside 32 such `psql`.
#include <PostgresChangeFeed.h>
#include <PostgresDBManager.h>
#include <PrivateServer.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/Documents.h"
#include "support/PsqlRun.h"

extern char** environ;

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr int kAlarmTypes = 200;
constexpr int kCategories = 64;
constexpr int kWorkstations = 32;
const char kUser[] = "bench";
const char kServer[] = "10.0.0.1";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Starts `arguments` with standard output and error sent to /dev/null (or
// standard output to `outFd`); the child's pid, or -1.
pid_t Start(const std::vector<std::string>& arguments, int outFd = -1) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? child : -1;
}

int Finish(pid_t child) {
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int Run(const std::vector<std::string>& arguments) { return Finish(Start(arguments)); }

std::string UserName(int workstation) {
  return workstation < 0 ? kUser : "operator" + std::to_string(workstation);
}

// The server, a database on it holding the full document for the bench's
// user and for 32 operators, and the data directory the tool runs in.
struct RoamingScene {
  RoamingScene()
      : server(true, std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::string()) {
    if (!server.Ready()) {
      error = "no private PostgreSQL server: " + server.Error();
      return;
    }
    database = server.CreateDatabase();
    if (database.empty()) {
      error = server.Error();
      return;
    }
    WriteAlarmTypeFiles(dir, kAlarmTypes, kCategories);
    dir.Write("full.json",
              BuildDocumentDirectly(FullConfiguration(dir, kCategories)).toStyledString());
    for (int workstation = -1; workstation < kWorkstations; ++workstation) {
      if (Run(Tool(workstation, {"load", dir.File("full.json")})) != 0) {
        error = "the tool could not store the full document";
        return;
      }
    }
    ready = true;
  }

  std::string Uri() const { return server.Uri(database); }
  // A run of the tool for the bench's user (-1) or one operator.
  std::vector<std::string> Tool(int workstation, std::vector<std::string> command) const {
    std::vector<std::string> arguments = {LC_TOOL_PATH,          "--db",     Uri(),
                                          "--data-dir",          dir.Path(), "--user",
                                          UserName(workstation), "--server", kServer};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
  }
  // psql reading the same row, as a script of the site would.
  std::vector<std::string> Psql(int workstation) const {
    return PsqlRun(server.SocketDirectory(), server.Port(), database,
                   "SELECT document FROM local_config WHERE key_first = " +
                       Quoted(UserName(workstation)) + " AND key_second = " + Quoted(kServer));
  }

  BenchDataDir dir;
  PrivateServer server;
  std::string database;
  std::string error;
  bool ready = false;
};

RoamingScene& Scene() {
  static RoamingScene scene;
  return scene;
}

bool SceneReady(benchmark::State& state) {
  if (Scene().ready) return true;
  state.SkipWithError(Scene().error.c_str());
  return false;
}

void ProcessLoop(benchmark::State& state, const std::vector<std::string>& arguments) {
  if (!SceneReady(state)) return;
  for (auto _ : state) {
    if (Run(arguments) != 0) {
      state.SkipWithError("the process failed");
      break;
    }
  }
}

void ToolGet(benchmark::State& state) {
  ProcessLoop(state, Scene().Tool(-1, {"get", "Video.PreviewWndSplitNum"}));
}

void PsqlSelect(benchmark::State& state) { ProcessLoop(state, Scene().Psql(-1)); }

// 32 processes started together, each for its own operator; the time until
// the last one has ended.
void Logins(benchmark::State& state, bool tool) {
  if (!SceneReady(state)) return;
  for (auto _ : state) {
    std::vector<pid_t> children;
    for (int workstation = 0; workstation < kWorkstations; ++workstation) {
      children.push_back(Start(tool ? Scene().Tool(workstation, {"get", "Video.PreviewWndSplitNum"})
                                    : Scene().Psql(workstation)));
    }
    int failed = 0;
    for (pid_t child : children) failed += Finish(child) != 0;
    if (failed) {
      state.SkipWithError("a login failed");
      break;
    }
  }
}

void ToolLogins(benchmark::State& state) { Logins(state, true); }
void PsqlLogins(benchmark::State& state) { Logins(state, false); }

// Reads from `fd` until a whole line has come; false after 10 seconds.
bool ReadLine(int fd, std::string& pending) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      pending.erase(0, end + 1);
      return true;
    }
    pollfd readable = {fd, POLLIN, 0};
    if (Clock::now() >= deadline || ::poll(&readable, 1, 10000) <= 0) return false;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

// A monitor of the bench's user watching the video section; each iteration
// stores the user's document with the live-view panes changed, through the
// peer as a `set` stores it, and times its commit and the monitor's line.
void MonitorLatency(benchmark::State& state) {
  if (!SceneReady(state)) return;
  LocalDBLogical::PostgresDBManager writer;
  if (!writer.Open(Scene().Uri())) {
    state.SkipWithError(writer.LastError().c_str());
    return;
  }
  std::string stored;
  const LocalDBLogical::LocalConfigKey key = {kUser, kServer};
  writer.GetLocalConfigTable()->QueryConfig(key, stored);
  const std::regex panes("(\"PreviewWndSplitNum\" : )[0-9]+");
  const std::string documents[] = {std::regex_replace(stored, panes, "$019"),
                                   std::regex_replace(stored, panes, "$0116")};
  if (documents[0] == stored && documents[1] == stored) {
    state.SkipWithError("the stored document has no PreviewWndSplitNum");
    return;
  }
  int lines[2];
  if (::pipe2(lines, O_CLOEXEC) != 0) return;
  const std::string errors = Scene().dir.File("monitor.err");
  std::vector<std::string> arguments = Scene().Tool(-1, {"monitor", "Video"});
  const pid_t monitor = Start(arguments, lines[1]);
  ::close(lines[1]);
  // The monitor is watching once it has taken in the stored document; a
  // first store and its line tell.
  std::string pending;
  int next = 0;
  bool ok = writer.GetLocalConfigTable()->UpdateConfig(key, documents[next++ % 2]) == 0;
  while (ok && !ReadLine(lines[0], pending)) {
    ok = writer.GetLocalConfigTable()->UpdateConfig(key, documents[next++ % 2]) == 0;
  }
  LocalDBLogical::PostgresConfigTable& table = writer.Table();
  for (auto _ : state) {
    // As `set` stores: in a run holding the user's lock, the notice sent
    // when the run commits.
    ok = ok && table.BeginRun(key) && table.UpdateConfig(key, documents[next++ % 2]) == 0;
    const auto started = Clock::now();
    if (!ok || !table.CommitRun() || !ReadLine(lines[0], pending)) {
      state.SkipWithError("the monitor did not print the change");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
  ::kill(monitor, SIGTERM);
  Finish(monitor);
  ::close(lines[0]);
}

// The change feed alone: from the commit of a store, as in the monitor's
// case, to PostgresChangeFeed::Wait answering Changed in this process.
void FeedLatency(benchmark::State& state) {
  if (!SceneReady(state)) return;
  LocalDBLogical::PostgresDBManager writer;
  LocalDBLogical::PostgresChangeFeed feed;
  const LocalDBLogical::LocalConfigKey key = {kUser, kServer};
  std::string stored;
  if (!writer.Open(Scene().Uri()) || !feed.Open(Scene().Uri()) || !feed.Watch(key) ||
      writer.GetLocalConfigTable()->QueryConfig(key, stored) != 0) {
    state.SkipWithError("cannot open the peer or the feed");
    return;
  }
  LocalDBLogical::PostgresConfigTable& table = writer.Table();
  for (auto _ : state) {
    if (!table.BeginRun(key) || table.UpdateConfig(key, stored) != 0) break;
    const auto started = Clock::now();
    if (!table.CommitRun() || feed.Wait(10000) != LocalDBLogical::ConfigChangeFeed::Wake::Changed) {
      state.SkipWithError("the feed did not tell of the store");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
}

// NOTIFY on one connection, LISTEN on another: what any change notice
// through the server costs at the least.
void NotifyRoundTrip(benchmark::State& state) {
  if (!SceneReady(state)) return;
  PGconn* listener = PQconnectdb(Scene().Uri().c_str());
  PGconn* notifier = PQconnectdb(Scene().Uri().c_str());
  PQclear(PQexec(listener, "LISTEN bench_round_trip"));
  if (PQstatus(listener) != CONNECTION_OK || PQstatus(notifier) != CONNECTION_OK) {
    state.SkipWithError("cannot connect");
  } else {
    for (auto _ : state) {
      const auto started = Clock::now();
      PQclear(PQexec(notifier, "NOTIFY bench_round_trip, 'changed'"));
      PGnotify* notice = nullptr;
      while (notice == nullptr) {
        pollfd readable = {PQsocket(listener), POLLIN, 0};
        if (::poll(&readable, 1, 10000) <= 0 || PQconsumeInput(listener) == 0) break;
        notice = PQnotifies(listener);
      }
      if (notice == nullptr) {
        state.SkipWithError("no notice came");
        break;
      }
      PQfreemem(notice);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
  }
  PQfinish(listener);
  PQfinish(notifier);
}

// One bare SELECT of the user's row on a connection kept open: what a
// reload must ask the server at the least, beside the notice and the
// plugin's load of the document.
void SelectRow(benchmark::State& state) {
  if (!SceneReady(state)) return;
  PGconn* connection = PQconnectdb(Scene().Uri().c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    state.SkipWithError("cannot connect");
  } else {
    const char* const key[] = {kUser, kServer};
    for (auto _ : state) {
      const auto started = Clock::now();
      PGresult* row = PQexecParams(connection,
                                   "SELECT document FROM local_config WHERE key_first = $1 AND "
                                   "key_second = $2",
                                   2, nullptr, key, nullptr, nullptr, 0);
      const bool found = PQresultStatus(row) == PGRES_TUPLES_OK && PQntuples(row) == 1;
      PQclear(row);
      if (!found) {
        state.SkipWithError("the user's row was not read");
        break;
      }
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
  }
  PQfinish(connection);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("roaming/localconfig_get", &ToolGet)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("roaming/psql", &PsqlSelect)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("roaming/monitor_latency", &MonitorLatency)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("roaming/feed_latency", &FeedLatency)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("roaming/notify_round_trip", &NotifyRoundTrip)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("roaming/select_row", &SelectRow)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("roaming/32_logins_localconfig", &ToolLogins)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("roaming/32_logins_psql", &PsqlLogins)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
