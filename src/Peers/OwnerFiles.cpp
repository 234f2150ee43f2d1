/*
 * Makes files and folders with owner-only modes and writes whole texts to files. Creation is
 * exclusive, so that a new file can be told from an existing one, whose mode is left alone. Write
 * goes through Open; failures are reported through errno, which is therefore saved across close.
 */
#include "OwnerFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace LocalDBLogical {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

int OwnerFiles::Open(const std::string& path, int flags) {
  flags |= O_CLOEXEC;
  for (;;) {
    // A file made now is known by O_EXCL, and only it gets the mode set
    // (the umask can only have narrowed it further).
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, kFileMode);
    if (fd >= 0) {
      if (::fchmod(fd, kFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
      }
      return fd;
    }
    // Only an existing name leads to the second open, which cannot create; if the file vanishes
    // before it, the loop starts over.
    if (errno != EEXIST) return -1;
    fd = ::open(path.c_str(), flags & ~(O_CREAT | O_EXCL));
    // Removed in between: made anew.
    if (fd >= 0 || errno != ENOENT) return fd;
  }
}

bool OwnerFiles::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  // Whatever already has the name counts as success and is not opened.
  if (fd < 0) return errno == EEXIST;
  const bool narrowed = ::fchmod(fd, kFileMode) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return narrowed;
}

bool OwnerFiles::Write(const std::string& path, const std::string& text) {
  const int fd = Open(path, O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  std::size_t written = 0;
  // write may take only part of the text, so each round goes on from what was written.
  while (written < text.size()) {
    const ssize_t step = ::write(fd, text.data() + written, text.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) break;
    written += static_cast<std::size_t>(step);
  }
  const int error = written == text.size() ? 0 : errno;
  // A failed close also fails the write; an earlier write error takes precedence in errno.
  if (::close(fd) != 0 || error != 0) {
    if (error != 0) errno = error;
    return false;
  }
  return true;
}

bool OwnerFiles::MakeFolders(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (IsFolder(path)) return true;
  // Finds the end of the parent's name, skipping repeated slashes: "/a/b//c" gives 3, so the
  // parent is "/a/b". For "/a" nothing is found and the recursion ends.
  const std::size_t slash = path.find_last_not_of('/', path.find_last_of('/'));
  if (path.find_last_of('/') != std::string::npos && slash != std::string::npos &&
      !MakeFolders(path.substr(0, slash + 1))) {
    return false;
  }
  if (::mkdir(path.c_str(), kFolderMode) != 0) {
    // The folder may have appeared since the first check, which is as good as making it.
    if (errno == EEXIST && IsFolder(path)) return true;
    if (errno == EEXIST) errno = ENOTDIR;
    return false;
  }
  // mkdir gives the mode less the umask; the owner gets all of it back.
  return ::chmod(path.c_str(), kFolderMode) == 0;
}

}  // namespace LocalDBLogical
