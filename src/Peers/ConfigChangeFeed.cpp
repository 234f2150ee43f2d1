/*
 * Runs waiting as a state machine over what a derived feed supplies: Poll while watching,
 * Reconnect while connecting, with a growing pause between attempts. A turn of the loop first
 * takes the step of the current state and then, unless that gave an answer or a new state, sleeps
 * on the wake pipe, the caller's descriptor and the feed's own. State and retry time outlive a
 * call, so one outage can span several Waits.
 */
#include "ConfigChangeFeed.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace LocalDBLogical {

namespace {

// A time already past gives 0, because poll would take a negative wait for no limit at all. A rest
// under 1 ms is cut to 0 too.
int MsUntil(std::chrono::steady_clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      when - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

// The shorter of two waits, -1 standing for no limit.
int Shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

ConfigChangeFeed::ConfigChangeFeed()
    : m_wake{-1, -1}, m_state(State::Watching), m_retryMs(kFirstRetryMs) {
  // Non-blocking ends let the drain loop in Wait stop at an empty pipe and keep Interrupt from
  // stalling on a full one.
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

ConfigChangeFeed::~ConfigChangeFeed() {
  for (int fd : m_wake) {
    if (fd >= 0) ::close(fd);
  }
}

ConfigChangeFeed::Wake ConfigChangeFeed::Wait(int timeoutMs, int interruptDescriptor) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    int wait = timeoutMs >= 0 ? MsUntil(deadline) : -1;
    int descriptor = -1;
    short events = POLLIN;
    switch (m_state) {
      case State::Broken:
        return Wake::Failed;
      case State::Watching: {
        bool changed = false;
        // Polling comes before sleeping, so a change that arrived between two calls is answered
        // even with a timeout of 0. An interrupt pending at that moment stays in the pipe for the
        // next Wait.
        const Step step = Poll(changed);
        if (step == Step::Lost || step == Step::Broken) return Fault(step);
        if (changed) return Wake::Changed;
        wait = Shorter(wait, PollIntervalMs());
        descriptor = Descriptor();
        break;
      }
      case State::Away:
        if (Clock::now() >= m_nextAttempt) {
          m_state = State::Connecting;
          continue;
        }
        wait = Shorter(wait, MsUntil(m_nextAttempt));
        break;
      case State::Connecting: {
        int attemptMs = 0;
        const Step step = Reconnect(events, attemptMs);
        if (step == Step::Done) {
          m_state = State::Watching;
          m_retryMs = kFirstRetryMs;
          return Wake::Back;
        }
        if (step == Step::Broken) {
          m_state = State::Broken;
          return Wake::Failed;
        }
        if (step == Step::Lost) {
          m_state = State::Away;
          // Fault set the pause to 100 ms for the first attempt; failed attempts then wait 200,
          // 400, 800, 1600, 3200 and at last 5000 ms, where the cap holds.
          m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
          m_nextAttempt = Clock::now() + std::chrono::milliseconds(m_retryMs);
          continue;
        }
        descriptor = Descriptor();
        // A connection without a socket yet is taken on at once.
        wait = Shorter(wait, descriptor < 0 ? 0 : attemptMs);
        break;
      }
    }
    // Negative descriptors are left out by poll.
    pollfd fds[3] = {
        {m_wake[0], POLLIN, 0}, {interruptDescriptor, POLLIN, 0}, {descriptor, events, 0}};
    const int ready = ::poll(fds, 3, wait);
    if (ready < 0 && errno != EINTR) {
      SetError("waiting for changes failed: cannot poll");
      return Wake::Failed;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char drain[64];
      // Emptying the pipe folds any number of earlier interrupts into one answer.
      while (::read(m_wake[0], drain, sizeof drain) > 0) {
      }
      return Wake::Interrupted;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) return Wake::Interrupted;
    if (timeoutMs >= 0 && Clock::now() >= deadline) {
      if (m_state != State::Watching) return Wake::TimedOut;
      // One last Poll at the deadline catches a store that came in during the sleep, which would
      // otherwise be reported as a timeout.
      bool changed = false;
      const Step step = Poll(changed);
      if (step == Step::Lost || step == Step::Broken) return Fault(step);
      return changed ? Wake::Changed : Wake::TimedOut;
    }
  }
}

ConfigChangeFeed::Wake ConfigChangeFeed::Fault(Step step) {
  if (step == Step::Broken) {
    m_state = State::Broken;
    return Wake::Failed;
  }
  m_state = State::Away;
  m_retryMs = kFirstRetryMs;
  m_nextAttempt = Clock::now() + std::chrono::milliseconds(m_retryMs);
  return Wake::Lost;
}

void ConfigChangeFeed::Interrupt() {
  // A signal handler may run between a failed call and the check of its errno, so the value is put
  // back after the write.
  const int saved = errno;
  // A full pipe already holds a wake-up.
  if (m_wake[1] >= 0 && ::write(m_wake[1], "!", 1) < 0) {
  }
  errno = saved;
}

const std::string& ConfigChangeFeed::LastError() const { return m_lastError; }

ConfigChangeFeed::Step ConfigChangeFeed::Reconnect(short&, int&) {
  SetError("watching the settings failed: this feed cannot connect again");
  return Step::Broken;
}

void ConfigChangeFeed::SetError(const std::string& message) { m_lastError = message; }

void ConfigChangeFeed::ResetConnectionState() {
  m_state = State::Watching;
  m_retryMs = kFirstRetryMs;
}

}  // namespace LocalDBLogical
