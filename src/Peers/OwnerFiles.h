// Files and folders that hold a user's settings are for their owner alone:
// a file made here is 0600 and a folder 0700 whatever the process's umask
// (which is left alone: it is the process's, not a library's), while one
// that exists keeps the mode its owner gave it. The SQLite database and its
// files, the workstation's copies, the tool's lock file and log are made
// through these.
#pragma once

#include "PeersExport.h"

#include <string>

namespace LocalDBLogical {

class ORQ_PEERS_API OwnerFiles {
 public:
  // open(2) of `path` with `flags` (O_CREAT added, O_CLOEXEC too): a file
  // made by this call is 0600. -1 with errno when it cannot be opened.
  static int Open(const std::string& path, int flags);
  // Makes the file `path` (0600) when there is none; an existing file, or
  // anything else of that name, is left as it is. False with errno when
  // there is none and it cannot be made.
  static bool Create(const std::string& path);
  // Replaces what the file `path` holds with `text` (a file made is 0600).
  // False with errno when it cannot be written whole.
  static bool Write(const std::string& path, const std::string& text);
  // Makes the folder `path` and its missing parents, each 0700; existing
  // ones are left as they are. False with errno when one cannot be made or
  // the path names something other than a folder.
  static bool MakeFolders(const std::string& path);
};

}  // namespace LocalDBLogical
