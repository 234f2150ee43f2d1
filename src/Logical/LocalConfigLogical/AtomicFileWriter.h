// Replaces a file's content as one step: the new bytes go to a temporary file
// beside the old one, which is then renamed over it. Readers and a crash in
// the middle of a save see either the old content or the new, never a
// truncated file. Owns nothing between calls.
#pragma once

#include <string>

namespace LocalConfigLogical {

class AtomicFileWriter {
 public:
  // Writes `content` as the whole of the file `path`. A symbolic link is
  // followed, so the file it names is replaced and the link stays. The new
  // file takes the old one's permission bits (and, where allowed, its
  // owner); a file that did not exist is made readable by its owner alone.
  // On failure the old file is untouched, the temporary file is
  // removed, and false is returned.
  static bool Replace(const std::string& path, const std::string& content);
};

}  // namespace LocalConfigLogical
