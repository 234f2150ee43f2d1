// The web console as an administrator's browser meets it: `localconfig
// serve` started on a data directory holding the full configuration of one
// user (the scene of the tool's own benchmark), asked through HTTP only.
//
// - console/settings_api: the API's answer for the user's settings, on a
//   connection of its own as the console keeps none open between requests,
//   beside console/list_process, a `localconfig list`
//   process for the same user, which prints the same fields.
// - console/live_pages: 50 pages held open on the user's live updates (each
//   an event stream of its own) while `localconfig set` processes store a
//   change every 100 ms; its time is, over a round of changes, the 99th
//   percentile of the delay from the start of a change's `set` to its
//   arrival at each page, and a round in which any page missed any change
//   fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <json/json.h>

#include "support/Documents.h"
#include "support/QuietRun.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the console
// runs with the environment of the bench.
extern char** environ;

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr int kAlarmTypes = 200;
constexpr int kCategories = 64;
// With the 20 changes of a round, 50 pages give 1,000 delays, from which the percentile is taken.
constexpr int kPages = 50;
constexpr int kChangesPerRound = 20;
// The distance between the starts of two changes, not a pause after each; 20 of them spread a
// round over about two seconds.
constexpr auto kChangeInterval = std::chrono::milliseconds(100);
// User and server go both into the tool's arguments and into the console's paths, so that the
// settings stored are the ones asked for.
const char kUser[] = "bench";
const char kServer[] = "10.0.0.1";
const char kField[] = "Video.PreviewWndSplitNum";

// The pointers refer to the strings of `arguments`, which must therefore outlive the result and
// stay unchanged. The null at the end is how posix_spawn finds the end of the list.
std::vector<char*> Argv(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}


// The options that choose the data directory, user and server come before the command and its own
// arguments.
std::vector<std::string> Tool(const BenchDataDir& dir, std::vector<std::string> command) {
  std::vector<std::string> arguments = {LC_TOOL_PATH, "--data-dir", dir.Path(), "--user", kUser,
                                        "--server", kServer};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return arguments;
}

// The console on the scene's data directory, from its first line on
// standard output to SIGTERM, which it must answer by ending.
class Console {
 public:
  // Reports no failure itself: whatever goes wrong leaves m_port at 0, which Ready() then tells.
  explicit Console(const BenchDataDir& dir) {
    int out[2];
    // Close-on-exec keeps both ends of the pipe out of the child, apart from the copy that dup2
    // makes as its standard output.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    // Port 0 lets the system choose a free port, so the bench cannot collide with another server;
    // the port chosen is read from the line the console prints.
    const std::vector<std::string> arguments = {LC_TOOL_PATH, "--data-dir", dir.Path(), "serve",
                                                "--listen", "127.0.0.1:0"};
    std::vector<char*> argv = Argv(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int started = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the writing end too, a console that died early would not show as end
    // of file, and the loop below would wait for its whole deadline.
    close(out[1]);
    // posix_spawn returns the error number. The process id has no defined value after a failure,
    // so it is set to -1 for the destructor to see that there is nothing to end.
    if (started != 0) {
      m_pid = -1;
      close(out[0]);
      return;
    }
    // The one line it prints once it listens, within a deadline.
    std::string line;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd ready{out[0], POLLIN, 0};
      // Waits 100 ms at most, so the deadline is checked even if the console prints nothing.
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      // End of file means that the console closed its output, normally by ending; waiting longer
      // would bring nothing.
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    std::smatch match;
    // The newline is part of the pattern, so a line that arrived only in part cannot give a
    // shortened token.
    static const std::regex kLine("^console at http://127\\.0\\.0\\.1:([0-9]+)/\\?token=([0-9a-f]+)\n");
    if (std::regex_search(line, match, kLine)) {
      m_port = std::stoi(match[1]);
      m_token = match[2];
    }
  }
  ~Console() {
    // Needed before kill: with -1 it would signal every process this one may signal, and with 0
    // its own process group.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid gives 0 as long as the console runs. Once it has ended, the same call also collects
    // its status, so no zombie remains.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        // After five seconds it is ended by force, and the blocking waitpid then collects it.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool Ready() const { return m_port > 0; }
  // A new client for each caller, so every page has a connection of its own. The read timeout of
  // 60 s lets an event stream stay quiet for a while without being cut.
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
    client->set_bearer_token_auth(m_token.c_str());
    client->set_read_timeout(60, 0);
    return client;
  }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_token;
};

std::string SettingsPath() {
  return std::string("/api/users/") + kUser + "/" + kServer + "/settings";
}

// The files are written first, then the tool stores the document, and the console starts only if
// that succeeded. `dir` is declared before `console`, so on destruction the console ends while its
// data directory still exists.
struct Scene {
  Scene() {
    WriteAlarmTypeFiles(dir, kAlarmTypes, kCategories);
    dir.Write("full.json", BuildDocumentDirectly(FullConfiguration(dir, kCategories)).toStyledString());
    stored = QuietRun(Tool(dir, {"load", dir.File("full.json")})) == 0;
    if (stored) console = std::make_unique<Console>(dir);
  }
  bool Ready() const { return stored && console && console->Ready(); }
  // Meant for a scene that is not Ready(): if the document was stored, the console is what remains
  // to blame.
  const char* Problem() const {
    if (!stored) return "the tool could not store the full document";
    return "the console did not start (no 'console at' line within 20 s)";
  }

  BenchDataDir dir;
  bool stored = false;
  std::unique_ptr<Console> console;
};

// Built at the first call and shared by all benchmarks of the process, so one console serves them
// all; it is ended when the program exits.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

void SettingsApi(benchmark::State& state) {
  // Fetched before the timed loop, so that building the scene is not part of the measured time.
  Scene& scene = TheScene();
  if (!scene.Ready()) {
    state.SkipWithError(scene.Problem());
    return;
  }
  const std::unique_ptr<httplib::Client> client = scene.console->Client();
  for (auto _ : state) {
    const httplib::Result answer = client->Get(SettingsPath());
    // The answer converts to false when no response came at all, so its status may be read only
    // after that test.
    if (!answer || answer->status != 200) {
      state.SkipWithError("the console did not answer the settings with 200");
      break;
    }
    benchmark::DoNotOptimize(answer->body.data());
  }
}

// An iteration covers the whole life of the process, from its start to its exit.
void ListProcess(benchmark::State& state) {
  for (auto _ : state) {
    if (QuietRun(Tool(TheScene().dir, {"list"})) != 0) {
      state.SkipWithError("the process failed");
      break;
    }
  }
}

// One page's event stream: the values of the field it saw arrive, stamped.
class Page {
 public:
  explicit Page(const Console& console) : m_client(console.Client()) {
    // Started in the body, when all members that Listen uses have been constructed.
    m_thread = std::thread([this] { Listen(); });
  }
  ~Page() {
    // The order matters: the flag makes the receiver refuse further data, stop() ends a read that
    // is waiting, and only then can join return. The members must outlive the thread, so it has to
    // be joined here.
    m_stopping = true;
    m_client->stop();
    if (m_thread.joinable()) m_thread.join();
  }
  // When the page first saw the field at `value` (Clock's epoch when not).
  Clock::time_point SawAt(const std::string& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Entries are in order of arrival, so the first match is the earliest, even if later events
    // repeated the value.
    for (const auto& seen : m_seen) {
      if (seen.first == value) return seen.second;
    }
    return Clock::time_point();
  }
  bool WaitFor(const std::string& value, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is checked before waiting, so a value that arrived before the call returns
    // true at once. False means that the deadline passed without it.
    return m_changed.wait_until(lock, deadline, [&] {
      for (const auto& seen : m_seen) {
        if (seen.first == value) return true;
      }
      return false;
    });
  }

 private:
  // Runs on the page's own thread, since Get returns only when the stream ends.
  void Listen() {
    std::string pending;
    m_client->Get(
        std::string("/api/events?user=") + kUser + "&server=" + kServer,
        [&](const char* data, std::size_t length) {
          // Taken before the event is parsed, so the bench's own work on the JSON does not add to
          // the delay.
          const Clock::time_point now = Clock::now();
          pending.append(data, length);
          std::size_t end;
          // Data arrives in pieces that need not match events. A blank line ends an event; of
          // "data: 1\n\ndata: 2" the first is taken and "data: 2" waits in `pending` for the rest.
          while ((end = pending.find("\n\n")) != std::string::npos) {
            Take(pending.substr(0, end), now);
            pending.erase(0, end + 2);
          }
          return !m_stopping;
        });
  }
  // Joins the event's "data:" lines, parses them as JSON and records the watched field. Other
  // lines are ignored, and an event without data or with data that does not parse is dropped.
  void Take(const std::string& event, Clock::time_point now) {
    std::string data;
    std::size_t start = 0;
    while (start < event.size()) {
      std::size_t end = event.find('\n', start);
      if (end == std::string::npos) end = event.size();
      const std::string line = event.substr(start, end - start);
      // At most one space after the colon is removed. For a bare "data:", line[5] is the string's
      // terminating null, so the read is valid and nothing is added.
      if (line.rfind("data:", 0) == 0) data += line.substr(line[5] == ' ' ? 6 : 5);
      start = end + 1;
    }
    Json::Value line;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (data.empty() || !reader->parse(data.data(), data.data() + data.size(), &line, &errors)) return;
    for (const Json::Value& section : line["settings"]["sections"]) {
      for (const Json::Value& field : section["fields"]) {
        if (field["field"].asString() != kField) continue;
        // Held only while a value is recorded, so parsing never makes SawAt or WaitFor wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.emplace_back(field["value"].asString(), now);
        m_changed.notify_all();
      }
    }
  }

  std::unique_ptr<httplib::Client> m_client;
  std::atomic<bool> m_stopping{false};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<std::string, Clock::time_point>> m_seen;
  std::thread m_thread;
};

void LivePages(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.Ready()) {
    state.SkipWithError(scene.Problem());
    return;
  }
  std::vector<std::unique_ptr<Page>> pages;
  for (int i = 0; i < kPages; ++i) pages.push_back(std::make_unique<Page>(*scene.console));
  // The values stored take turns, so that each change is one no page saw
  // before; a first change shows that every page watches.
  int next = 1;
  auto store = [&](int value) {
    return QuietRun(Tool(scene.dir, {"set", std::string(kField) + "=" + std::to_string(value)})) == 0;
  };
  // The value 1 lies outside the range from 100 to 1099 that the rounds use, so the warm-up cannot
  // be mistaken for one of their changes.
  const int warmup = next++;
  if (!store(warmup)) {
    state.SkipWithError("a set of the field failed");
    return;
  }
  // One deadline shared by all pages, so the wait is 20 s in total and not for each page.
  const Clock::time_point ready = Clock::now() + std::chrono::seconds(20);
  for (const auto& page : pages) {
    if (!page->WaitFor(std::to_string(warmup), ready)) {
      state.SkipWithError("a page did not see the first change within 20 s");
      return;
    }
  }
  // Totals over all rounds. They can be compared after each round because a round that leaves them
  // unequal ends the benchmark.
  std::int64_t seen = 0, expected = 0;
  for (auto _ : state) {
    std::vector<std::pair<int, Clock::time_point>> changes;
    Clock::time_point due = Clock::now();
    for (int i = 0; i < kChangesPerRound; ++i) {
      // Waits for a fixed point in time, so the duration of a `set` does not push the later ones
      // back: after one of 30 ms the wait is 70 ms. If a `set` took longer than the interval, the
      // next starts at once.
      std::this_thread::sleep_until(due);
      const int value = 100 + next++ % 1000;
      // Stamped before the process starts, so the delay includes the tool's own run.
      changes.emplace_back(value, Clock::now());
      if (!store(value)) {
        state.SkipWithError("a set of the field failed");
        return;
      }
      due += kChangeInterval;
    }
    std::vector<double> delays;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    for (const auto& page : pages) {
      // The result can be ignored: a page that never sees the last value is found by the count
      // below. Once the last has come, the earlier ones are looked up without waiting.
      page->WaitFor(std::to_string(changes.back().first), deadline);
      for (const auto& change : changes) {
        ++expected;
        const Clock::time_point at = page->SawAt(std::to_string(change.first));
        if (at == Clock::time_point()) continue;
        ++seen;
        delays.push_back(std::chrono::duration<double>(at - change.second).count());
      }
    }
    if (seen != expected) {
      state.SkipWithError(("the pages saw " + std::to_string(seen) + " of " +
                           std::to_string(expected) + " changes")
                              .c_str());
      return;
    }
    std::sort(delays.begin(), delays.end());
    // With 1,000 sorted delays the index is 1000 * 99 / 100 = 990, which leaves nine larger ones.
    // The time is given in seconds, as manual timing expects.
    state.SetIterationTime(delays[std::min(delays.size() - 1, delays.size() * 99 / 100)]);
  }
  // The "_count" in these names is what makes the report pick them up; processes_count also fills
  // the "{n}" of its title.
  state.counters["processes_count"] = kPages;
  state.counters["changes_seen_count"] = static_cast<double>(seen);
  state.counters["changes_expected_count"] = static_cast<double>(expected);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Real time, because the work is done in another process and this one's CPU time would miss it.
  benchmark::RegisterBenchmark("console/settings_api", &SettingsApi)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("console/list_process", &ListProcess)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  // Manual time makes the percentile the reported result instead of the length of the round. With
  // one iteration, each repetition is one round.
  benchmark::RegisterBenchmark("console/live_pages", &LivePages)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
