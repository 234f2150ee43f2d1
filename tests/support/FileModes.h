// What the tests of files made for their owner need: a file's permission
// bits, and the process's umask set for a while (the runs a test starts
// inherit it).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The permission bits of `path`; 0 when it does not exist.
inline mode_t ModeOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// The process's umask for the object's life.
class Umask {
 public:
  explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
  ~Umask() { ::umask(m_old); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t m_old;
};
