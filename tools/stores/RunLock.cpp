/*
 * Serialises runs on one database file with flock on a companion lock file. The constructor opens
 * the file and polls until the lock comes, time runs out or a termination signal is seen; closing
 * the descriptor in the destructor lets the lock go. The lock file itself is left in place.
 */
#include "RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <OwnerFiles.h>

#include "FileIdentity.h"
#include "ShownName.h"
#include "TerminationSignals.h"
#include "ToolError.h"

namespace {

// A wait longer than this is worth telling: runs of the tool take
// milliseconds, so another one is holding the database for long.
constexpr auto kQuietWait = std::chrono::seconds(1);

}  // namespace

RunLock::RunLock(const std::string& databasePath, int timeoutMs) : m_fd(-1) {
  const std::string path = PathFor(databasePath);
  m_fd = LocalDBLogical::OwnerFiles::Open(path, O_RDWR);
  if (m_fd < 0) {
    throw ToolError::Failed("cannot open lock file '" + ShownName::Of(path) + "': " + std::strerror(errno));
  }
  // A throwing constructor gets no destructor call, so the descriptor is closed here.
  try {
    Wait(databasePath, timeoutMs);
  } catch (...) {
    ::close(m_fd);
    m_fd = -1;
    throw;
  }
}

RunLock::~RunLock() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string RunLock::PathFor(const std::string& databasePath) {
  return FileIdentity::Resolved(databasePath) + ".lock";
}

void RunLock::Wait(const std::string& databasePath, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  bool told = false;
  // Non-blocking tries keep the loop in charge of the deadline and of signals, which a blocking
  // flock would not. With timeoutMs 0 the first failed try already throws.
  while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const auto now = std::chrono::steady_clock::now();
    if ((error != EWOULDBLOCK && error != EINTR) || now >= deadline) {
      throw ToolError::Failed(
          error == EWOULDBLOCK
              ? "database '" + ShownName::Of(databasePath) + "' stayed busy: another localconfig kept it locked"
              : "cannot lock '" + ShownName::Of(PathFor(databasePath)) + "': " + std::strerror(error));
    }
    // Checked on every round, so a signal ends the wait within about one 10 ms sleep.
    TerminationSignals::ThrowIfReceived();
    if (!told && now - start >= kQuietWait) {
      std::fprintf(stderr, "localconfig: waiting for another run on %s ...\n",
                   ShownName::Of(databasePath).c_str());
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
