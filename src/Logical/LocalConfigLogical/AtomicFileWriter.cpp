#include "AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace LocalConfigLogical {

namespace {

// The file a path names, with symbolic links resolved; the path itself when
// it is no link or cannot be resolved (the rename then reports the error).
// `status` receives the status of what the path names when that is known
// already (a path that is no link), so that it need not be asked again.
std::string TargetOf(const std::string& path, struct stat& status, bool& known) {
  known = false;
  if (lstat(path.c_str(), &status) != 0) return path;
  if (!S_ISLNK(status.st_mode)) {
    known = true;
    return path;
  }
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

bool WriteAll(int fd, const char* data, std::size_t left) {
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path) {
  struct stat old;
  bool oldKnown = false;
  m_target = TargetOf(path, old, oldKnown);
  const std::string::size_type slash = m_target.rfind('/');
  m_directory = slash == std::string::npos ? "./" : m_target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
  // Keeps the temporary name within the file system's limit on name length.
  if (base.size() > 200) base.resize(200);

  std::string name = m_directory + "." + base + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  m_fd = mkstemp(buffer.data());
  if (m_fd < 0) {
    const int error = errno;
    m_cannotReplaceBeside = error == EACCES || error == EPERM || error == EROFS;
    Fail(error);
    return;
  }
  m_temporary = buffer.data();

  m_ok = true;
  if (oldKnown || stat(m_target.c_str(), &old) == 0) {
    // mkstemp creates the file for its owner alone; the replacement must stay
    // as readable as the file it stands in for, and stay its owner's: a file
    // given to us by the rename could lock its owner out.
    if (fchmod(m_fd, old.st_mode & 07777) != 0) {
      Fail(errno);
    } else if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
               fchown(m_fd, old.st_uid, old.st_gid) != 0) {
      m_cannotReplaceBeside = true;
      Fail(errno);
    }
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (m_fd >= 0) close(m_fd);
  if (!m_temporary.empty()) unlink(m_temporary.c_str());
}

bool AtomicFileWriter::Fail(int error) {
  m_ok = false;
  if (m_error == 0) m_error = error != 0 ? error : EIO;
  return false;
}

bool AtomicFileWriter::Flush() {
  if (m_ok && !WriteAll(m_fd, m_buffer, m_buffered)) Fail(errno);
  m_buffered = 0;
  return m_ok;
}

bool AtomicFileWriter::Write(const char* data, std::size_t size) {
  if (!m_ok) return false;
  if (m_buffered + size > sizeof m_buffer) {
    if (!Flush()) return false;
    // A piece as large as the buffer gains nothing from a copy.
    if (size >= sizeof m_buffer) return WriteAll(m_fd, data, size) || Fail(errno);
  }
  std::memcpy(m_buffer + m_buffered, data, size);
  m_buffered += size;
  return true;
}

bool AtomicFileWriter::CopyFrom(int fd, std::size_t length) {
  if (!Flush()) return false;
  off_t offset = 0;
  std::size_t left = length;
  while (left > 0) {
    const ssize_t copied = copy_file_range(fd, &offset, m_fd, nullptr, left, 0);
    if (copied > 0) {
      left -= static_cast<std::size_t>(copied);
      continue;
    }
    if (copied < 0 && errno == EINTR) continue;
    if (copied == 0) return Fail(EIO);  // the file ends before
    // Not between these files (another file system, an old kernel): through
    // the buffer, from where the kernel got to.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return Fail(errno);
    }
    break;
  }
  while (left > 0) {
    const ssize_t got = pread(fd, m_buffer, std::min(left, sizeof m_buffer), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Fail(got < 0 ? errno : EIO);
    m_buffered = static_cast<std::size_t>(got);
    if (!Flush()) return false;
    offset += got;
    left -= static_cast<std::size_t>(got);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (m_fd < 0) return false;
  if (Flush() && fsync(m_fd) != 0) Fail(errno);
  if (close(m_fd) != 0) Fail(errno);
  m_fd = -1;
  if (m_ok && std::rename(m_temporary.c_str(), m_target.c_str()) != 0) Fail(errno);
  const bool ok = m_ok;
  m_ok = false;  // one replacement per writer
  if (!ok) return false;
  m_temporary.clear();
  SyncDirectory(m_directory);
  return true;
}

bool AtomicFileWriter::Replace(const std::string& path, const std::string& content) {
  AtomicFileWriter writer(path);
  return writer.Write(content.data(), content.size()) && writer.Commit();
}

}  // namespace LocalConfigLogical
