#include "ConfigChangeFeed.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace LocalDBLogical {

ConfigChangeFeed::ConfigChangeFeed() : m_wake{-1, -1} {
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

ConfigChangeFeed::~ConfigChangeFeed() {
  for (int fd : m_wake) {
    if (fd >= 0) ::close(fd);
  }
}

ConfigChangeFeed::Wake ConfigChangeFeed::Wait(int timeoutMs, int interruptDescriptor) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    bool changed = false;
    if (!Poll(changed)) return Wake::Failed;
    if (changed) return Wake::Changed;
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    const int interval = PollIntervalMs();
    if (interval >= 0 && (wait < 0 || interval < wait)) wait = interval;
    // Negative descriptors are left out by poll.
    pollfd fds[3] = {
        {m_wake[0], POLLIN, 0}, {interruptDescriptor, POLLIN, 0}, {Descriptor(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, wait);
    if (ready < 0 && errno != EINTR) {
      SetError("waiting for changes failed: cannot poll");
      return Wake::Failed;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char drain[64];
      while (::read(m_wake[0], drain, sizeof drain) > 0) {
      }
      return Wake::Interrupted;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) return Wake::Interrupted;
    if (ready == 0 && timeoutMs >= 0 && Clock::now() >= deadline) {
      if (!Poll(changed)) return Wake::Failed;
      return changed ? Wake::Changed : Wake::TimedOut;
    }
  }
}

void ConfigChangeFeed::Interrupt() {
  const int saved = errno;
  // A full pipe already holds a wake-up.
  if (m_wake[1] >= 0 && ::write(m_wake[1], "!", 1) < 0) {
  }
  errno = saved;
}

const std::string& ConfigChangeFeed::LastError() const { return m_lastError; }

void ConfigChangeFeed::SetError(const std::string& message) { m_lastError = message; }

}  // namespace LocalDBLogical
