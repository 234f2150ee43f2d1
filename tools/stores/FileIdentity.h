// Whether two names lead to one file, so that a run never writes its output
// onto a file it depends on (the database and its companion files), and so
// that every name of a database shares one lock.
#pragma once

#include <cstdint>
#include <string>

class FileIdentity {
 public:
  // `path` made absolute with every symbolic link resolved. For a name that
  // does not exist (yet), the nearest part of it that does is resolved and
  // the rest appended, a dangling link followed to the file it would make.
  static std::string Resolved(const std::string& path);
  // True when both name one file: the same device and inode where both
  // exist, else the same resolved path.
  static bool Same(const std::string& a, const std::string& b);
  // How many hard links the regular file at `path` has; 0 when there is none.
  static std::uintmax_t LinkCount(const std::string& path);
};
