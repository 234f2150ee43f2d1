// Replaces a file's content as one step: the new bytes go to a temporary file
// beside the old one, which is then renamed over it. Readers and a crash in
// the middle of a save see either the old content or the new, never a
// truncated file.
//
// One writer is one replacement: it owns its temporary file from
// construction until Commit renames it into place; a writer that is
// destroyed without a successful Commit removes it, leaving the old file.
// It decides nothing about whether the file may be replaced: XmlFileSaver
// asks that first.
#pragma once

#include <cstddef>
#include <string>

namespace LocalConfigLogical {

class AtomicFileWriter {
 public:
  // Creates the temporary file for `path`. A symbolic link is followed, so
  // the file it names is replaced and the link stays. The new file takes the
  // old one's permission bits and owner; a file that did not exist is made
  // readable by its owner alone. When the old file's owner cannot be given
  // to the new one, nothing is replaced (CannotReplaceBeside).
  explicit AtomicFileWriter(const std::string& path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Appends bytes to the new content. Buffered, so that a producer handing
  // over small pieces does not pay a system call for each; false once
  // anything has failed.
  bool Write(const char* data, std::size_t size);
  // Appends the first `length` bytes of the file open for reading at `fd`
  // (its offset is neither used nor moved). The kernel copies them where it
  // can, sparing them the way through this process. False, as Write, once
  // anything has failed, a file shorter than `length` included.
  bool CopyFrom(int fd, std::size_t length);
  // Puts the new content in place of the old. False when anything failed
  // since construction; the old file is then untouched.
  bool Commit();

  // Writes `content` as the whole of the file `path`, as above.
  static bool Replace(const std::string& path, const std::string& content);

  // The errno of the first failure; 0 while nothing has failed.
  int Error() const { return m_error; }
  // True when no replacement can be made beside the file at all: its folder
  // may not be written, or the new file cannot take the old one's owner.
  // Nothing has been written anywhere then.
  bool CannotReplaceBeside() const { return m_cannotReplaceBeside; }

 private:
  bool Flush();
  // Records the first failure; false, for the caller to answer.
  bool Fail(int error);

  std::string m_target;
  std::string m_directory;
  std::string m_temporary;
  int m_fd = -1;
  bool m_ok = false;
  int m_error = 0;
  bool m_cannotReplaceBeside = false;
  std::size_t m_buffered = 0;
  char m_buffer[64 * 1024];
};

}  // namespace LocalConfigLogical
