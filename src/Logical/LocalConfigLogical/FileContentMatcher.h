// Tells whether bytes handed over piece by piece are exactly a file's
// content, read alongside them. The savers of the alarm type files ask it
// before they replace a file, so that a save that would write the bytes the
// file already holds (what most saves find: the tables rarely change between
// two of them) leaves the file alone: no new file, no sync, the same inode
// and times.
//
// A matcher owns its descriptor of the file from construction until it is
// destroyed; it never writes.
#pragma once

#include <cstddef>
#include <string>

namespace LocalConfigLogical {

class FileContentMatcher {
 public:
  // A path that names no readable regular file matches nothing.
  explicit FileContentMatcher(const std::string& path);
  ~FileContentMatcher();
  FileContentMatcher(const FileContentMatcher&) = delete;
  FileContentMatcher& operator=(const FileContentMatcher&) = delete;

  // Appends bytes to those compared; false once they differ from the file
  // (then the rest is neither read nor compared).
  bool Write(const char* data, std::size_t size);
  // True when the bytes handed over so far are the whole of the file.
  bool Matches();
  // The file, for a reader of its own (which must not move its offset); -1
  // when it could not be opened.
  int Descriptor() const { return m_fd; }

 private:
  int m_fd = -1;
  bool m_differs = false;
  // The part of the file read ahead of the comparison. Held in the object, as
  // the replacement's buffer is, so that a check costs no heap.
  std::size_t m_bufferStart = 0;
  std::size_t m_bufferEnd = 0;
  char m_buffer[32 * 1024];
};

}  // namespace LocalConfigLogical
