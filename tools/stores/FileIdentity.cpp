/*
 * Compares files by device and inode where both can be examined, and otherwise by a path worked
 * out recursively, so that a file not yet created still has a comparable name.
 */
#include "FileIdentity.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// More links than this in one name is a loop; the name is then left as it
// stands, as the system would refuse it.
constexpr int kMaxLinks = 40;

// Suppose /a/link points to new/db and /a/new does not exist: the link is followed to /a/new/db,
// the walk climbs to /a, resolves that, then appends new and db on the way back.
fs::path Resolve(const fs::path& path, int links) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error).lexically_normal();
  if (error) return path;
  const fs::path real = fs::canonical(absolute, error);
  if (!error) return real;
  if (links < kMaxLinks && fs::is_symlink(absolute, error)) {
    fs::path target = fs::read_symlink(absolute, error);
    if (!error) {
      if (target.is_relative()) target = absolute.parent_path() / target;
      return Resolve(target, links + 1);
    }
  }
  const fs::path parent = absolute.parent_path();
  // The root is its own parent, which ends the climb.
  if (parent == absolute || links >= kMaxLinks) return absolute;
  return Resolve(parent, links) / absolute.filename();
}

}  // namespace

std::string FileIdentity::Resolved(const std::string& path) { return Resolve(path, 0).string(); }

bool FileIdentity::Same(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  return Resolved(a) == Resolved(b);
}

// Follows symbolic links, and gives 0 for directories and other non-regular files too.
std::uintmax_t FileIdentity::LinkCount(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? status.st_nlink : 0;
}
