/*
 * Names the account of the process's effective user, falling back to the numeric uid, so the
 * result is never empty.
 */
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LocalConfigHistory.h"

namespace LocalDBLogical {

std::string RevisionAuthor::ProcessUser() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; an entry too big for the buffer ends in the number.
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace LocalDBLogical
