#include "AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace LocalConfigLogical {

namespace {

// The file a path names, with symbolic links resolved; the path itself when
// it is no link or cannot be resolved (the rename then reports the error).
std::string TargetOf(const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

bool WriteAll(int fd, const std::string& content) {
  const char* data = content.data();
  std::size_t left = content.size();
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

bool AtomicFileWriter::Replace(const std::string& path, const std::string& content) {
  const std::string target = TargetOf(path);
  const std::string::size_type slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // Keeps the temporary name within the file system's limit on name length.
  if (base.size() > 200) base.resize(200);

  std::string name = directory + "." + base + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) return false;
  const std::string temporary(buffer.data());

  bool ok = true;
  struct stat old;
  if (stat(target.c_str(), &old) == 0) {
    // mkstemp creates the file for its owner alone; the replacement must stay
    // as readable as the file it stands in for.
    ok = fchmod(fd, old.st_mode & 07777) == 0;
    if (ok && (old.st_uid != geteuid() || old.st_gid != getegid())) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed to give the file away: keep our owner, but drop the
        // set-id bits that would now apply to the wrong owner.
        fchmod(fd, old.st_mode & 0777);
      }
    }
  }
  ok = ok && WriteAll(fd, content) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncDirectory(directory);
  return true;
}

}  // namespace LocalConfigLogical
