#include "DataDirectory.h"

#include <OwnerFiles.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "SampleAlarmTypeFiles.h"
#include "ToolError.h"

namespace fs = std::filesystem;

namespace {

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = ::getpwuid(::geteuid());
  if (entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
  throw ToolError::Failed("cannot tell the home directory; give --data-dir");
}

}  // namespace

std::string DataDirectory::Resolve(const std::string& given) {
  fs::path path;
  if (!given.empty()) {
    path = given;
  } else {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Relative values are to be ignored, as the base directory rules say.
    if (dataHome && *dataHome && fs::path(dataHome).is_absolute()) {
      path = fs::path(dataHome) / "localconfig";
    } else {
      path = fs::path(HomeDirectory()) / ".local" / "share" / "localconfig";
    }
  }
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error)
    throw ToolError::Failed("cannot use data directory '" + path.string() +
                            "': " + error.message());
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void DataDirectory::Prepare(const std::string& path) {
  // What is made here is the owner's alone (folders 0700, files 0600);
  // what exists is left as it is.
  if (!LocalDBLogical::OwnerFiles::MakeFolders(path)) {
    throw ToolError::Failed("cannot create data directory '" + path + "': " + std::strerror(errno));
  }
  // The plugin stores these folders in place of a storage path that is
  // empty or missing, and does not make them itself.
  for (const char* folder : {"Record", "Picture"}) {
    const std::string fallback = (fs::path(path) / folder).string();
    if (!LocalDBLogical::OwnerFiles::MakeFolders(fallback)) {
      throw ToolError::Failed("cannot create folder '" + fallback + "': " + std::strerror(errno));
    }
  }
  std::error_code error;
  if (fs::exists(fs::path(path) / "AlarmTypeInfo.xml", error)) return;
  for (const SampleFile& sample : SampleAlarmTypeFiles()) {
    const std::string target = (fs::path(path) / sample.name).string();
    if (fs::exists(target, error)) continue;
    if (!LocalDBLogical::OwnerFiles::Write(target, sample.content)) {
      throw ToolError::Failed("cannot write '" + target + "': " + std::strerror(errno));
    }
  }
}
