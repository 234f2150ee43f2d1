/*
 * Polls a non-blocking exclusive flock every 10 ms until it is granted or the deadline passes, and
 * gives it up by closing the descriptor.
 */
#include "CommandLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ToolError.h"

CommandLock::CommandLock(const std::string& databasePath, int timeoutMs) : m_fd(-1) {
  const std::string path = databasePath + ".lock";
  m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (m_fd < 0) {
    throw ToolError::Failed("cannot open lock file '" + path + "': " + std::strerror(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept because close() below may overwrite errno.
    const int error = errno;
    // A timeout of 0 still makes one attempt, as the clock is read after it. The descriptor is
    // closed here because a throwing constructor runs no destructor.
    if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(m_fd);
      m_fd = -1;
      throw ToolError::Failed(error == EWOULDBLOCK
                                  ? "database '" + databasePath +
                                        "' stayed busy: another localconfig kept it locked"
                                  : "cannot lock '" + path + "': " + std::strerror(error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

CommandLock::~CommandLock() {
  if (m_fd >= 0) ::close(m_fd);
}
