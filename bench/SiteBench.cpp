// The site-scale cases: a site's workstations against one PostgreSQL server
// that the benchmark starts for itself, sized for them. The bench drives
// only the `localconfig` program, psql, bare libpq connections and the
// server; each case's baseline is measured in the same run.
//
//  - monitors of many users: 500 `localconfig monitor` processes of 500
//    users, each with a data directory of its own, started at once; the
//    time until every one watches, and the memory of the server's processes
//    and of the monitors. Then the server's CPU time (every process of the
//    server, those that ended included) for one `set` of a user nobody
//    watches, beside the same `set`s with no monitor running;
//  - monitors of one user: 400 monitors of one user; from the start of a
//    `set` of that user to each monitor printing its line, the 99th
//    percentile across the monitors, beside a `psql` process's bare NOTIFY
//    reaching 400 bare LISTEN connections of the bench;
//  - logins at once: 200 `localconfig get` processes of 200 new users
//    started together, until the last ends, beside 200 `psql -c 'SELECT 1'`
//    processes; and the same through a PgBouncer of the bench's own, in
//    transaction mode, when the machine has one.
//
//   site_bench --out FILE.json [--cases monitors,one-user,logins,pooler]
//
// LC_BENCH_SITE_SCALE (default 1) scales the counts of processes, e.g. 0.1
// for a short run. The numbers go to FILE in the layout of Google
// Benchmark's JSON (one entry per repetition), for bench_report; a case
// that could not be measured is an entry with its error. Exit status 0 when
// every case was measured, 1 when one failed, 2 on a usage error, 130 when
// interrupted (every process it started has then ended).
#include <PrivateServer.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "support/Fleet.h"
#include "support/ProcessUsage.h"
#include "support/PsqlRun.h"

namespace {

using namespace sitebench;
using std::chrono::milliseconds;

const char kServer[] = "10.0.0.1";
const char kField[] = "Video.PreviewWndSplitNum";
const char kWatching[] = "localconfig: watching the settings of ";

// How many of everything, scaled by LC_BENCH_SITE_SCALE.
struct Counts {
  double scale = 1;
  int monitors = 500;         // of as many users
  int oneUserMonitors = 400;  // of one user
  int logins = 200;           // at once
  int rounds = 5;             // repetitions of the set rounds and the logins
  int setsPerRound = 10;
  int changes = 10;   // repetitions of the one user's change
  int poolSize = 20;  // the pooler's server connections
};

Counts ReadCounts() {
  Counts counts;
  if (const char* text = std::getenv("LC_BENCH_SITE_SCALE")) {
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(scale > 0) || scale > 4) {
      throw CaseFailed(std::string("LC_BENCH_SITE_SCALE must be a number above 0, at most 4: '") +
                       text + "'");
    }
    counts.scale = scale;
  }
  auto scaled = [&](int n) { return std::max(2, static_cast<int>(std::lround(n * counts.scale))); };
  counts.monitors = scaled(counts.monitors);
  counts.oneUserMonitors = scaled(counts.oneUserMonitors);
  counts.logins = scaled(counts.logins);
  return counts;
}

// What the server is tuned for as the README's rule says: a connection a
// monitor, a login each, the pooler's and a reserve.
int MaxConnections(const Counts& counts) {
  return std::max(counts.monitors, counts.oneUserMonitors) + counts.logins + counts.poolSize +
         100;
}

// The numbers, in the layout of Google Benchmark's JSON output: one
// "iteration" entry per repetition, its time in nanoseconds.
class Results {
 public:
  void Add(const std::string& name, double nanoseconds,
           const Json::Value& counters = Json::Value(Json::objectValue)) {
    Json::Value entry = counters;
    entry["name"] = name;
    entry["run_name"] = name;
    entry["run_type"] = "iteration";
    entry["repetition_index"] = m_repetitions[name]++;
    entry["iterations"] = 1;
    entry["real_time"] = nanoseconds;
    entry["cpu_time"] = nanoseconds;
    entry["time_unit"] = "ns";
    m_benchmarks.append(entry);
  }
  void Fail(const std::string& name, const std::string& message) {
    std::printf("  %s failed: %s\n", name.c_str(), message.c_str());
    std::fflush(stdout);
    Json::Value entry(Json::objectValue);
    entry["name"] = name;
    entry["run_name"] = name;
    entry["run_type"] = "iteration";
    entry["error_occurred"] = true;
    entry["error_message"] = message;
    m_benchmarks.append(entry);
    ++m_failures;
  }
  void Note(const std::string& text) {
    std::printf("  note: %s\n", text.c_str());
    std::fflush(stdout);
    m_notes.append(text);
  }
  bool Write(const std::string& path, const Counts& counts) const {
    Json::Value root(Json::objectValue);
    root["context"]["executable"] = "site_bench";
    root["context"]["num_cpus"] = static_cast<Json::UInt>(std::thread::hardware_concurrency());
    root["context"]["site_scale"] = counts.scale;
    root["benchmarks"] = m_benchmarks;
    root["notes"] = m_notes;
    std::ofstream out(path);
    out << root.toStyledString();
    return static_cast<bool>(out);
  }
  int Failures() const { return m_failures; }

 private:
  Json::Value m_benchmarks = Json::Value(Json::arrayValue);
  Json::Value m_notes = Json::Value(Json::arrayValue);
  std::map<std::string, int> m_repetitions;
  int m_failures = 0;
};

// The counters of a repetition: how many processes its case ran, which the
// report's titles name.
Json::Value Processes(int count) {
  Json::Value counters(Json::objectValue);
  counters["processes_count"] = count;
  return counters;
}

std::string Milliseconds(double nanoseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
  return text;
}

std::string MiB(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1 << 20));
  return text;
}

double Since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// A folder of the bench's own, removed with what it holds at the end.
class TempFolder {
 public:
  TempFolder(const std::string& parent, uid_t owner = static_cast<uid_t>(-1),
             gid_t group = static_cast<gid_t>(-1)) {
    std::string pattern = parent + "/lc-site-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw CaseFailed("cannot make a folder in " + parent + ": " + std::strerror(errno));
    }
    m_path = pattern;
    if (owner != static_cast<uid_t>(-1) && ::chown(m_path.c_str(), owner, group) != 0) {
      throw CaseFailed("cannot give " + m_path + " to the server's user");
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

std::string MemoryParent() {
  return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

// The server and the database the cases share, and where the workstations'
// data directories lie.
struct Site {
  std::unique_ptr<PrivateServer> server;
  std::string database;
  std::unique_ptr<TempFolder> folder;

  std::string Uri() const { return server->Uri(database); }
  std::string DataDirectory() const { return server->SocketDirectory() + "/data"; }

  // A run of the tool at workstation `workstation` (a data directory each)
  // for `user`, on the database at `uri`.
  std::vector<std::string> Tool(const std::string& uri, const std::string& user,
                                const std::string& workstation,
                                const std::vector<std::string>& command) const {
    std::vector<std::string> arguments = {
        LC_TOOL_PATH, "--db", uri,        "--data-dir", folder->Path() + "/" + workstation,
        "--user",     user,   "--server", kServer,      "--workstation",
        workstation};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
  }
  std::vector<std::string> Psql(const std::string& host, int port, const std::string& sql) const {
    return PsqlRun(host, port, database, sql);
  }
};

// Starts the server on a thread of its own, so that a termination signal
// during initdb ends the start at once (the server's program, a child of
// this process, is told to stop and cleans up).
std::unique_ptr<PrivateServer> StartServer(const std::vector<std::string>& settings) {
  std::unique_ptr<PrivateServer> server;
  std::atomic<bool> done{false};
  std::thread starter([&] {
    server = std::make_unique<PrivateServer>(true, MemoryParent(), settings);
    done = true;
  });
  while (!done) {
    pollfd fd = {TerminationDescriptor(), POLLIN, 0};
    ::poll(&fd, 1, 50);
    if (TerminationRequested() && !done) {
      SignalEveryChild(SIGTERM);
      starter.join();
      throw Interrupted();
    }
  }
  starter.join();
  if (!server->Ready()) throw CaseFailed("no private PostgreSQL server: " + server->Error());
  return server;
}

// Runs `arguments` to its end; throws CaseFailed with what it said when it
// fails or does not end within `limit`.
void RunToEnd(Fleet& fleet, const std::vector<std::string>& arguments, const std::string& what,
              milliseconds limit = milliseconds(30000)) {
  const std::size_t index = fleet.Start(arguments, Output::Discard, Output::Keep);
  fleet.WaitUntil([&] { return fleet[index].ended; }, limit, what + " ending");
  if (!fleet[index].Succeeded()) throw CaseFailed(what + " failed: " + fleet[index].ErrorText());
}

// Takes in what the fleet's children print for `ms`.
void PumpFor(Fleet& fleet, int ms) {
  const Clock::time_point until = Clock::now() + milliseconds(ms);
  for (Clock::time_point now; (now = Clock::now()) < until;) {
    fleet.Pump(static_cast<int>(
        std::max<long long>(1, std::chrono::duration_cast<milliseconds>(until - now).count())));
  }
}

// Waits until the server has come to rest: less than 2% of one core's time
// over a quarter of a second.
void WaitQuiet(Fleet& fleet, const ServerProcesses& server) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    const double before = server.CpuNanoseconds();
    PumpFor(fleet, 250);
    if (server.CpuNanoseconds() - before < 5e6) return;
    if (Clock::now() > deadline) throw CaseFailed("the server did not come to rest within 60 s");
  }
}

// Starts `count` monitors, of user prefix+i each or of `sharedUser`, and
// waits until every one watches; the time that took.
double StartMonitors(const Site& site, Fleet& fleet, int count, const std::string& userPrefix,
                     const std::string& sharedUser, Output out) {
  const std::size_t first = fleet.Size();
  const Clock::time_point started = Clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string user = sharedUser.empty() ? userPrefix + std::to_string(i) : sharedUser;
    fleet.Start(site.Tool(site.Uri(), user, userPrefix + "ws" + std::to_string(i), {"monitor"}),
                out, Output::Keep);
  }
  const std::size_t last = fleet.Size();
  auto watching = [&](const Fleet::Child& child) {
    for (const Line& line : child.errLines) {
      if (line.text.compare(0, std::strlen(kWatching), kWatching) == 0) return &line;
    }
    return static_cast<const Line*>(nullptr);
  };
  const int limitMs = 60000 + 200 * count;
  fleet.WaitUntil(
      [&] {
        for (std::size_t i = first; i < last; ++i) {
          if (watching(fleet[i]) != nullptr) continue;
          if (fleet[i].ended) {
            throw CaseFailed("monitor " + std::to_string(i - first) +
                             " ended before watching: " + fleet[i].ErrorText());
          }
          return false;
        }
        return true;
      },
      milliseconds(limitMs), "every monitor watching");
  Clock::time_point ready = started;
  for (std::size_t i = first; i < last; ++i) ready = std::max(ready, watching(fleet[i])->at);
  return Since(started, ready);
}

// Rounds of `sets` sequential `set`s of a user nobody watches; the server's
// CPU time per set in each round, the server at rest before and after.
std::vector<double> SetRounds(const Site& site, Fleet& fleet, const ServerProcesses& server,
                              int rounds, int sets, int& toggle) {
  std::vector<double> perSet;
  for (int round = 0; round < rounds; ++round) {
    WaitQuiet(fleet, server);
    const double before = server.CpuNanoseconds();
    for (int i = 0; i < sets; ++i) {
      const std::string value = (toggle++ % 2) ? "9" : "16";
      RunToEnd(
          fleet,
          site.Tool(site.Uri(), "setter", "setter", {"set", std::string(kField) + "=" + value}),
          "a `set` of a user nobody watches");
    }
    WaitQuiet(fleet, server);
    perSet.push_back((server.CpuNanoseconds() - before) / sets);
  }
  return perSet;
}

void ManyUsersCase(const Site& site, const Counts& counts, Results& results) {
  const std::string name = "site/set_cpu_monitors_of_others";
  const std::string baseline = "site/set_cpu_no_monitor";
  std::printf("== %d monitors of %d users; the server's CPU for a `set` of another user\n",
              counts.monitors, counts.monitors);
  std::fflush(stdout);
  ServerProcesses server(site.DataDirectory());
  if (!server.Found()) throw CaseFailed(server.Error());
  Fleet runs;
  int toggle = 0;
  RunToEnd(runs, site.Tool(site.Uri(), "setter", "setter", {"set", std::string(kField) + "=16"}),
           "the first `set` of the setter");
  auto recordBaseline = [&](int rounds) {
    for (double ns : SetRounds(site, runs, server, rounds, counts.setsPerRound, toggle)) {
      results.Add(baseline, ns, Processes(counts.monitors));
      std::printf("  no monitor: server CPU %s per set\n", Milliseconds(ns).c_str());
    }
    std::fflush(stdout);
  };
  recordBaseline((counts.rounds + 1) / 2);
  const Memory idleServer = MemoryOf(server.Pids());
  {
    Fleet monitors;
    double ready = 0;
    try {
      ready =
          StartMonitors(site, monitors, counts.monitors, "watcher", std::string(), Output::Discard);
    } catch (const CaseFailed& error) {
      results.Fail("site/monitors_ready", error.what());
      results.Fail(name, "the monitors did not start");
      monitors.StopAll();
      recordBaseline(counts.rounds / 2);
      return;
    }
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < monitors.Size(); ++i) pids.push_back(monitors[i].pid);
    const Memory serverMemory = MemoryOf(server.Pids());
    const Memory monitorMemory = MemoryOf(pids);
    Json::Value counters(Json::objectValue);
    counters["processes_count"] = counts.monitors;
    counters["server_processes_count"] = serverMemory.processes;
    counters["server_rss_bytes"] = serverMemory.rssBytes;
    counters["server_pss_bytes"] = serverMemory.pssBytes;
    counters["idle_server_pss_bytes"] = idleServer.pssBytes;
    counters["monitor_rss_bytes"] = monitorMemory.rssBytes;
    counters["monitor_pss_bytes"] = monitorMemory.pssBytes;
    results.Add("site/monitors_ready", ready, counters);
    std::printf(
        "  all %d watching after %s; server: %d processes, RSS %s, PSS %s (%s idle); monitors: "
        "RSS %s, PSS %s\n",
        counts.monitors, Milliseconds(ready).c_str(), serverMemory.processes,
        MiB(serverMemory.rssBytes).c_str(), MiB(serverMemory.pssBytes).c_str(),
        MiB(idleServer.pssBytes).c_str(), MiB(monitorMemory.rssBytes).c_str(),
        MiB(monitorMemory.pssBytes).c_str());
    std::fflush(stdout);
    try {
      // The sets run in the monitors' fleet, so that what the monitors
      // print is taken in while they run.
      for (double ns :
           SetRounds(site, monitors, server, counts.rounds, counts.setsPerRound, toggle)) {
        results.Add(name, ns, Processes(counts.monitors));
        std::printf("  %d monitors: server CPU %s per set\n", counts.monitors,
                    Milliseconds(ns).c_str());
        std::fflush(stdout);
      }
    } catch (const CaseFailed& error) {
      results.Fail(name, error.what());
    }
    monitors.StopAll();
  }
  recordBaseline(counts.rounds / 2);
}

// The time at which each of `listeners` was told of a NOTIFY of kChannel
// sent by `send` (a psql process, or the bench's own connection); p99
// since `started`.
struct Listeners {
  std::vector<PGconn*> connections;
  ~Listeners() {
    for (PGconn* connection : connections) PQfinish(connection);
  }
};

double NoticeP99(Fleet& fleet, Listeners& listeners, PGconn* notifier,
                 const std::vector<std::string>* psql) {
  const std::size_t n = listeners.connections.size();
  std::vector<double> arrived(n, -1);
  std::size_t pending = n;
  std::vector<pollfd> fds;
  for (PGconn* connection : listeners.connections) fds.push_back({PQsocket(connection), POLLIN, 0});
  if (notifier != nullptr) fds.push_back({PQsocket(notifier), POLLIN, 0});
  const Clock::time_point started = Clock::now();
  std::size_t process = 0;
  if (psql != nullptr) {
    process = fleet.Start(*psql, Output::Discard, Output::Keep);
  } else if (PQsendQuery(notifier, "NOTIFY site_bench") == 0) {
    throw CaseFailed(std::string("NOTIFY: ") + PQerrorMessage(notifier));
  }
  bool sent = false;
  const Clock::time_point deadline = started + std::chrono::seconds(30);
  while (pending > 0 || !sent) {
    if (Clock::now() > deadline) {
      throw CaseFailed(std::to_string(pending) + " of " + std::to_string(n) +
                       " LISTEN connections told of a NOTIFY within 30 s, or it not sent");
    }
    fleet.Pump(10, &fds);
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      PGconn* connection = listeners.connections[i];
      if (PQconsumeInput(connection) == 0) {
        throw CaseFailed(std::string("a LISTEN connection failed: ") + PQerrorMessage(connection));
      }
      while (PGnotify* notice = PQnotifies(connection)) {
        if (arrived[i] < 0) {
          arrived[i] = Since(started, now);
          --pending;
        }
        PQfreemem(notice);
      }
    }
    if (psql != nullptr) {
      if (fleet[process].ended) {
        if (!fleet[process].Succeeded()) {
          throw CaseFailed("psql's NOTIFY failed: " + fleet[process].ErrorText());
        }
        sent = true;
      }
    } else if (fds[n].revents != 0 || !sent) {
      PQconsumeInput(notifier);
      while (!PQisBusy(notifier)) {
        PGresult* result = PQgetResult(notifier);
        if (result == nullptr) {
          sent = true;
          break;
        }
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
          const std::string error = PQresultErrorMessage(result);
          PQclear(result);
          throw CaseFailed("NOTIFY failed: " + error);
        }
        PQclear(result);
      }
    }
  }
  return Quantile(arrived, 0.99);
}

void OneUserCase(const Site& site, const Counts& counts, Results& results) {
  const std::string name = "site/change_p99_monitors_of_one_user";
  const std::string baseline = "site/notify_p99_listeners_psql";
  const int n = counts.oneUserMonitors;
  std::printf("== %d monitors of one user: a `set` to each monitor's line\n", n);
  std::fflush(stdout);
  Fleet runs;
  {
    const std::string uri = site.Uri() + "&connect_timeout=10";
    Listeners listeners;
    for (int i = 0; i < n; ++i) {
      ThrowIfTerminationRequested();
      PGconn* connection = PQconnectdb(uri.c_str());
      listeners.connections.push_back(connection);
      PGresult* result = PQexec(connection, "LISTEN site_bench");
      const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
      PQclear(result);
      if (!ok) throw CaseFailed(std::string("cannot LISTEN: ") + PQerrorMessage(connection));
    }
    PGconn* notifier = PQconnectdb(uri.c_str());
    Listeners notifierOwner;
    notifierOwner.connections.push_back(notifier);
    if (PQstatus(notifier) != CONNECTION_OK) {
      throw CaseFailed(std::string("cannot connect: ") + PQerrorMessage(notifier));
    }
    const std::vector<std::string> psql =
        site.Psql(site.server->SocketDirectory(), site.server->Port(), "NOTIFY site_bench");
    for (int change = 0; change < counts.changes; ++change) {
      const double byProcess = NoticeP99(runs, listeners, nullptr, &psql);
      results.Add(baseline, byProcess, Processes(n));
      const double inProcess = NoticeP99(runs, listeners, notifier, nullptr);
      results.Add("site/notify_p99_listeners_in_process", inProcess, Processes(n));
      std::printf("  bare NOTIFY to %d LISTEN: p99 %s from a psql process, %s from a connection\n",
                  n, Milliseconds(byProcess).c_str(), Milliseconds(inProcess).c_str());
      std::fflush(stdout);
    }
  }
  RunToEnd(runs, site.Tool(site.Uri(), "shared", "writer", {"set", std::string(kField) + "=16"}),
           "the first `set` of the watched user");
  Fleet monitors;
  try {
    StartMonitors(site, monitors, n, "shared", "shared", Output::Keep);
  } catch (const CaseFailed& error) {
    results.Fail(name, error.what());
    return;
  }
  PumpFor(monitors, 500);
  for (int change = 0; change < counts.changes; ++change) {
    // The monitors are the fleet's first n children; the sets follow them.
    std::vector<std::size_t> before;
    for (int i = 0; i < n; ++i) before.push_back(monitors[i].outLines.size());
    const std::string value = change % 2 ? "16" : "9";
    const Clock::time_point started = Clock::now();
    const std::size_t set = monitors.Start(
        site.Tool(site.Uri(), "shared", "writer", {"set", std::string(kField) + "=" + value}),
        Output::Discard, Output::Keep);
    try {
      monitors.WaitUntil(
          [&] {
            for (std::size_t i = 0; i < before.size(); ++i) {
              if (monitors[i].outLines.size() <= before[i]) {
                if (monitors[i].ended) {
                  throw CaseFailed("a monitor ended: " + monitors[i].ErrorText());
                }
                return false;
              }
            }
            return monitors[set].ended;
          },
          milliseconds(60000), "every monitor printing the change");
      if (!monitors[set].Succeeded())
        throw CaseFailed("the `set` failed: " + monitors[set].ErrorText());
    } catch (const CaseFailed& error) {
      results.Fail(name, error.what());
      return;
    }
    std::vector<double> latencies;
    for (std::size_t i = 0; i < before.size(); ++i) {
      latencies.push_back(Since(started, monitors[i].outLines[before[i]].at));
    }
    const double p99 = Quantile(latencies, 0.99);
    results.Add(name, p99, Processes(n));
    std::printf("  a `set` to %d monitors' lines: p50 %s, p99 %s, last %s\n", n,
                Milliseconds(Quantile(latencies, 0.5)).c_str(), Milliseconds(p99).c_str(),
                Milliseconds(Quantile(latencies, 1)).c_str());
    std::fflush(stdout);
    // Whatever else the change makes them print comes before the next one.
    PumpFor(monitors, 300);
  }
}

// `count` processes started together, each given by `arguments(i)`; the
// time until the last ended. Throws CaseFailed naming how many failed or
// did not end within 30 s, and what the first of them said.
double LoginRound(int count, const std::function<std::vector<std::string>(int)>& arguments,
                  const std::string& what) {
  Fleet fleet;
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < count; ++i) commands.push_back(arguments(i));
  const Clock::time_point started = Clock::now();
  for (const auto& command : commands) fleet.Start(command, Output::Discard, Output::Keep);
  try {
    fleet.WaitUntil([&] { return fleet.Ended(0, fleet.Size()); }, milliseconds(30000),
                    "every " + what + " ending");
  } catch (const CaseFailed& error) {
    fleet.StopAll(milliseconds(1000));
    int late = 0;
    for (std::size_t i = 0; i < fleet.Size(); ++i) late += fleet[i].exitStatus != 0;
    throw CaseFailed(std::string(error.what()) + ": " + std::to_string(late) + " of " +
                     std::to_string(count) + " did not end or failed");
  }
  Clock::time_point last = started;
  int failed = 0;
  std::string first;
  for (std::size_t i = 0; i < fleet.Size(); ++i) {
    last = std::max(last, fleet[i].endedAt);
    if (!fleet[i].Succeeded()) {
      if (failed++ == 0) first = fleet[i].ErrorText();
    }
  }
  if (failed > 0) {
    throw CaseFailed(std::to_string(failed) + " of " + std::to_string(count) + " " + what +
                     " failed; the first: " + first);
  }
  return Since(started, last);
}

// Rounds of `count` `get`s of new users and of `count` psql at once, in
// turns, through the server or pooler at host:port (`tag` names the
// benchmarks). A side that fails is recorded once and not run again.
void LoginRounds(const Site& site, const Counts& counts, Results& results, const std::string& host,
                 int port, const std::string& tag) {
  const std::string uri = "postgresql://" + std::string(PrivateServer::kAdmin) + "@/" +
                          site.database + "?host=" + host + "&port=" + std::to_string(port);
  const std::string toolName = "site/logins_localconfig" + tag;
  const std::string psqlName = "site/logins_psql" + tag;
  bool toolFailed = false, psqlFailed = false;
  for (int round = 0; round < counts.rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool tool = (side + round) % 2 == 0;
      if (tool ? toolFailed : psqlFailed) continue;
      try {
        const double ns =
            tool ? LoginRound(
                       counts.logins,
                       [&](int i) {
                         return site.Tool(
                             uri,
                             "login" + tag + "-" + std::to_string(round) + "-" + std::to_string(i),
                             "login-ws" + std::to_string(i), {"get", kField});
                       },
                       "`localconfig get`")
                 : LoginRound(
                       counts.logins, [&](int) { return site.Psql(host, port, "SELECT 1"); },
                       "psql");
        results.Add(tool ? toolName : psqlName, ns, Processes(counts.logins));
        std::printf("  %d %s at once: %s\n", counts.logins, tool ? "`localconfig get`" : "psql",
                    Milliseconds(ns).c_str());
      } catch (const CaseFailed& error) {
        results.Fail(tool ? toolName : psqlName, error.what());
        (tool ? toolFailed : psqlFailed) = true;
      }
      std::fflush(stdout);
    }
  }
}

std::string FindProgram(const std::string& name) {
  std::vector<std::string> folders = {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::istringstream parts(path);
    for (std::string folder; std::getline(parts, folder, ':');) folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// A PgBouncer of the bench's own in transaction mode, on a Unix socket in a
// folder of its own, in front of the site's database; run as the server's
// user when the bench is root (it refuses root).
class Pooler {
 public:
  static constexpr int kPort = 6432;

  Pooler(const Site& site, const std::string& program, const Counts& counts) {
    RunAs runAs;
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (::geteuid() == 0 && nobody == nullptr)
      throw CaseFailed("no user 'nobody' to run PgBouncer");
    if (nobody != nullptr) runAs = {nobody->pw_uid, nobody->pw_gid};
    m_folder =
        std::make_unique<TempFolder>("/tmp", nobody ? nobody->pw_uid : static_cast<uid_t>(-1),
                                     nobody ? nobody->pw_gid : static_cast<gid_t>(-1));
    ::chmod(m_folder->Path().c_str(), 0700);
    const std::string config = m_folder->Path() + "/pgbouncer.ini";
    {
      std::ofstream users(m_folder->Path() + "/users.txt");
      users << '"' << PrivateServer::kAdmin << "\" \"\"\n";
      std::ofstream ini(config);
      ini << "[databases]\n"
          << site.database << " = host=" << site.server->SocketDirectory()
          << " port=" << site.server->Port() << " dbname=" << site.database << "\n"
          << "[pgbouncer]\n"
          << "listen_addr =\n"
          << "listen_port = " << kPort << "\n"
          << "unix_socket_dir = " << m_folder->Path() << "\n"
          << "auth_type = trust\n"
          << "auth_file = " << m_folder->Path() << "/users.txt\n"
          << "pool_mode = transaction\n"
          << "max_client_conn = " << 2 * counts.logins + 100 << "\n"
          << "default_pool_size = " << counts.poolSize << "\n"
          << "log_connections = 0\n"
          << "log_disconnections = 0\n";
      if (!users || !ini) throw CaseFailed("cannot write PgBouncer's configuration");
    }
    m_index =
        m_fleet.Start({program, config}, Output::Keep, Output::Keep, nobody ? &runAs : nullptr);
    // Ready once a psql through it answers.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (m_fleet[m_index].ended)
        throw CaseFailed("PgBouncer ended: " + m_fleet[m_index].ErrorText());
      if (Clock::now() > deadline) {
        throw CaseFailed("PgBouncer did not answer within 20 s: " + m_fleet[m_index].ErrorText());
      }
      Fleet probe;
      const std::size_t run = probe.Start(site.Psql(m_folder->Path(), kPort, "SELECT 1"),
                                          Output::Discard, Output::Discard);
      probe.WaitUntil([&] { return probe[run].ended; }, milliseconds(10000),
                      "psql through PgBouncer");
      if (probe[run].Succeeded()) return;
      PumpFor(m_fleet, 100);
    }
  }
  ~Pooler() { m_fleet.StopAll(); }
  const std::string& Folder() const { return m_folder->Path(); }

 private:
  std::unique_ptr<TempFolder> m_folder;  // outlives the pooler's process
  Fleet m_fleet;
  std::size_t m_index = 0;
};

void LoginCase(const Site& site, const Counts& counts, Results& results) {
  std::printf("== %d workstations logging in at once\n", counts.logins);
  std::fflush(stdout);
  LoginRounds(site, counts, results, site.server->SocketDirectory(), site.server->Port(),
              std::string());
}

void PoolerCase(const Site& site, const Counts& counts, Results& results) {
  std::printf("== %d workstations logging in at once through PgBouncer (transaction mode)\n",
              counts.logins);
  std::fflush(stdout);
  const std::string program = FindProgram("pgbouncer");
  if (program.empty()) {
    results.Note(
        "the logins through PgBouncer were not measured: there is no pgbouncer program "
        "(Debian's package pgbouncer; ./scripts/bench installs it)");
    return;
  }
  std::unique_ptr<Pooler> pooler;
  try {
    pooler = std::make_unique<Pooler>(site, program, counts);
  } catch (const CaseFailed& error) {
    results.Fail("site/logins_localconfig_pgbouncer", error.what());
    return;
  }
  LoginRounds(site, counts, results, pooler->Folder(), Pooler::kPort, "_pgbouncer");
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::set<std::string> cases = {"monitors", "one-user", "logins", "pooler"};
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (argument == "--cases" && i + 1 < argc) {
      cases.clear();
      std::istringstream list(argv[++i]);
      for (std::string name; std::getline(list, name, ',');) cases.insert(name);
    } else {
      out.clear();
      break;
    }
  }
  for (const std::string& name : cases) {
    if (name != "monitors" && name != "one-user" && name != "logins" && name != "pooler")
      out.clear();
  }
  if (out.empty()) {
    std::fprintf(stderr,
                 "usage: site_bench --out FILE.json [--cases monitors,one-user,logins,pooler]\n");
    return 2;
  }
  Counts counts;
  Results results;
  try {
    CatchTerminationSignals();
    counts = ReadCounts();
    // A descriptor or two for each of hundreds of processes and connections.
    rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    Site site;
    const int connections = MaxConnections(counts);
    std::printf("== a private PostgreSQL server: max_connections=%d, shared_buffers=128MB\n",
                connections);
    std::fflush(stdout);
    site.server =
        StartServer({"max_connections=" + std::to_string(connections), "shared_buffers=128MB"});
    site.database = site.server->CreateDatabase();
    if (site.database.empty()) throw CaseFailed(site.server->Error());
    site.folder = std::make_unique<TempFolder>(MemoryParent());
    {
      // The schema is made once, before hundreds of processes meet it.
      Fleet first;
      RunToEnd(first, site.Tool(site.Uri(), "setter", "setter", {"get", kField}),
               "the first `get` on the new database");
    }
    auto run = [&](const char* name, void (*body)(const Site&, const Counts&, Results&),
                   const char* benchmark) {
      if (!cases.count(name)) return;
      try {
        body(site, counts, results);
      } catch (const CaseFailed& error) {
        results.Fail(benchmark, error.what());
      }
    };
    run("monitors", &ManyUsersCase, "site/set_cpu_monitors_of_others");
    run("one-user", &OneUserCase, "site/change_p99_monitors_of_one_user");
    run("logins", &LoginCase, "site/logins_localconfig");
    run("pooler", &PoolerCase, "site/logins_localconfig_pgbouncer");
  } catch (const Interrupted&) {
    std::fprintf(stderr, "site_bench: interrupted; every process it started has ended\n");
    return 130;
  } catch (const CaseFailed& error) {
    results.Fail("site/setup", error.what());
  }
  if (!results.Write(out, counts)) {
    std::fprintf(stderr, "site_bench: cannot write %s\n", out.c_str());
    return 1;
  }
  return results.Failures() == 0 ? 0 : 1;
}
