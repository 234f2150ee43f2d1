/*
 * Ends the run at once on a termination signal until Defer blocks the three, after which the
 * kernel holds them pending for the other calls to poll, peek at or watch. Those calls share
 * g_deferred and do nothing while it is false.
 */
#include "TerminationSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "ToolError.h"

namespace {

bool g_deferred = false;
int g_descriptor = -1;

sigset_t Signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// _exit is async-signal-safe and skips destructors and stdio flushing; SIGTERM, 15, gives status
// 143.
extern "C" void EndAtOnce(int signal) { ::_exit(128 + signal); }

}  // namespace

void TerminationSignals::Install() {
  struct sigaction action = {};
  action.sa_handler = EndAtOnce;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal or a dropped remote session ends a run as SIGTERM does.
  sigaction(SIGHUP, &action, nullptr);
}

void TerminationSignals::Defer() {
  if (g_deferred) return;
  const sigset_t signals = Signals();
  // If blocking fails the flag stays false, and the handlers from Install still apply.
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0) g_deferred = true;
}

void TerminationSignals::ThrowIfReceived() {
  if (!g_deferred) return;
  const sigset_t signals = Signals();
  // A zero timeout makes sigtimedwait poll: with nothing pending it returns -1, which matches no
  // case below.
  const timespec now = {0, 0};
  const int signal = sigtimedwait(&signals, nullptr, &now);
  if (signal == SIGINT) throw ToolError::Interrupted(signal, "SIGINT");
  if (signal == SIGTERM) throw ToolError::Interrupted(signal, "SIGTERM");
  if (signal == SIGHUP) throw ToolError::Interrupted(signal, "SIGHUP");
}

bool TerminationSignals::Pending() {
  if (!g_deferred) return false;
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1;
}

int TerminationSignals::Descriptor() {
  if (!g_deferred) return -1;
  if (g_descriptor < 0) {
    const sigset_t signals = Signals();
    // Polling the descriptor leaves the signal pending for sigtimedwait; reading it would consume
    // it.
    g_descriptor = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  return g_descriptor;
}
