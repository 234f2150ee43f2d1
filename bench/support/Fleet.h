// The child processes of the site-scale benchmarks: hundreds of tool runs,
// monitors and psql processes started by the bench, each line they print
// stamped with the time it was read, every wait bounded by a deadline and
// cut short by SIGINT, SIGTERM or SIGHUP to the bench.
//
// A Fleet owns its children: when it goes it ends every one still running
// (SIGTERM, then SIGKILL after a grace time) and reaps them all, also while
// an exception unwinds. Each child is started with a parent-death signal,
// so that the kernel kills it should the bench itself be killed. Children
// are started from the thread that made the first fleet (the parent-death
// signal follows the thread that forked), which is the bench's main thread.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sitebench {

using Clock = std::chrono::steady_clock;

// Thrown by a wait once the bench was told to stop.
struct Interrupted {};

// A case that could not be measured, with its reason.
class CaseFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Installs the bench's handlers of SIGINT, SIGTERM and SIGHUP: they only
// note the signal, and every wait of a fleet then throws Interrupted.
void CatchTerminationSignals();
bool TerminationRequested();
// Throws Interrupted once a termination signal came.
void ThrowIfTerminationRequested();
// Readable once a termination signal came; for a poll of the bench's own.
int TerminationDescriptor();
// Sends `signal` to every live child of this process, started by any of its
// threads (from /proc/self/task/*/children): what a fleet does not know of,
// such as the private server's program while it is still starting.
void SignalEveryChild(int signal);

// One line a child printed, without its newline, and when it was read.
struct Line {
  Clock::time_point at;
  std::string text;
};

enum class Output { Discard, Keep };

// The user a child runs as when the bench runs as root (a server refuses
// root); ignored otherwise.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
};

class Fleet {
 public:
  struct Child {
    pid_t pid = -1;
    int pidfd = -1;  // readable once the child ended
    int out = -1;
    int err = -1;
    std::string outPartial;
    std::string errPartial;
    std::vector<Line> outLines;
    std::vector<Line> errLines;
    Clock::time_point started;
    Clock::time_point endedAt;
    bool ended = false;
    int exitStatus = -1;  // its exit code; -1 when a signal ended it

    bool Succeeded() const { return ended && exitStatus == 0; }
    // What it printed on standard error, on one line, for a report.
    std::string ErrorText() const;
  };

  Fleet();
  ~Fleet();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // Starts `arguments` (the first a program's path), its standard input
  // /dev/null and its output kept as lines or sent to /dev/null; `runAs`,
  // when given and the bench is root, the user it runs as. Its index.
  // Throws CaseFailed when it cannot be started.
  std::size_t Start(const std::vector<std::string>& arguments, Output out, Output err,
                    const RunAs* runAs = nullptr);

  std::size_t Size() const { return m_children.size(); }
  Child& operator[](std::size_t index) { return *m_children[index]; }
  const Child& operator[](std::size_t index) const { return *m_children[index]; }

  // Takes in what the children printed and reaps those that ended, waiting
  // up to `timeoutMs` for something to come. `extra` descriptors (a bench's
  // own connections) are polled with them and their revents filled in.
  // Throws Interrupted once a termination signal came.
  void Pump(int timeoutMs, std::vector<pollfd>* extra = nullptr);
  // Pumps until `done` holds; after `limit` throws CaseFailed saying that
  // `what` did not happen in time.
  void WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                 const std::string& what);
  // Whether the children [first, last) have all ended.
  bool Ended(std::size_t first, std::size_t last) const;

  // Ends the children [first, last) still running: SIGTERM, and SIGKILL for
  // those left after `grace`; reaps them all. Never throws.
  void Stop(std::size_t first, std::size_t last,
            std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) noexcept;
  void StopAll(std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) noexcept {
    Stop(0, Size(), grace);
  }

 private:
  bool Read(Child& child, bool errorStream);
  void Reap(Child& child, bool block);

  std::vector<std::unique_ptr<Child>> m_children;
  int m_null;
};

// The p-th quantile (0..1) of `values`, the nearest rank; 0 for none.
double Quantile(std::vector<double> values, double p);

}  // namespace sitebench
