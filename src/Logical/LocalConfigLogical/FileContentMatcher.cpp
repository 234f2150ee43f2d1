#include "FileContentMatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace LocalConfigLogical {

namespace {

// Reads what is there, up to `size` bytes: 0 at the end, -1 on a fault.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

FileContentMatcher::FileContentMatcher(const std::string& path) {
  m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (m_fd >= 0 && (fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(m_fd);
    m_fd = -1;
  }
  m_differs = m_fd < 0;
}

FileContentMatcher::~FileContentMatcher() {
  if (m_fd >= 0) close(m_fd);
}

bool FileContentMatcher::Write(const char* data, std::size_t size) {
  while (!m_differs && size > 0) {
    if (m_bufferStart == m_bufferEnd) {
      const ssize_t got = ReadSome(m_fd, m_buffer, sizeof m_buffer);
      // A file that ends here, or cannot be read further, is not the content.
      if (got <= 0) {
        m_differs = true;
        break;
      }
      m_bufferStart = 0;
      m_bufferEnd = static_cast<std::size_t>(got);
    }
    const std::size_t length = std::min(size, m_bufferEnd - m_bufferStart);
    m_differs = std::memcmp(data, m_buffer + m_bufferStart, length) != 0;
    m_bufferStart += length;
    data += length;
    size -= length;
  }
  return !m_differs;
}

bool FileContentMatcher::Matches() {
  if (m_differs) return false;
  if (m_bufferStart != m_bufferEnd) return false;  // the file goes on
  char next;
  m_differs = ReadSome(m_fd, &next, 1) != 0;
  return !m_differs;
}

}  // namespace LocalConfigLogical
