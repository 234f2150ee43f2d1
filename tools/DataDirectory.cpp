/*
 * Turns the data directory option into an absolute path and makes that directory usable. Resolve
 * only computes the path, from the given value, XDG_DATA_HOME or the home directory, and creates
 * nothing on disk; Prepare then adds what is absent there. Prepare can run on each start, since it
 * leaves existing folders and files as they are.
 */
#include "DataDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SampleAlarmTypeFiles.h"
#include "ToolError.h"

namespace fs = std::filesystem;

namespace {

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, and the password entry of the effective user is asked instead.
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
  // Folds dots without following links: '/a/b/../c/' becomes '/a/c/', and the loop then drops the
  // end slash. The root '/' keeps its only character.
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void DataDirectory::Prepare(const std::string& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    fs::create_directories(path, error);
    if (error || !fs::is_directory(path)) {
      throw ToolError::Failed("cannot create data directory '" + path +
                              "': " + (error ? error.message() : std::string("not a directory")));
    }
  }
  // The plugin stores these folders in place of a storage path that is
  // empty or missing, and does not make them itself.
  for (const char* folder : {"Record", "Picture"}) {
    const fs::path fallback = fs::path(path) / folder;
    if (fs::is_directory(fallback, error)) continue;
    fs::create_directory(fallback, error);
    if (error || !fs::is_directory(fallback)) {
      throw ToolError::Failed("cannot create folder '" + fallback.string() +
                              "': " + (error ? error.message() : std::string("not a directory")));
    }
  }
  // This one file marks the samples as delivered: while it exists, no other sample is written,
  // even one that was deleted.
  if (fs::exists(fs::path(path) / "AlarmTypeInfo.xml", error)) return;
  for (const SampleFile& sample : SampleAlarmTypeFiles()) {
    const fs::path target = fs::path(path) / sample.name;
    if (fs::exists(target, error)) continue;
    std::ofstream out(target, std::ios::binary);
    out << sample.content;
    // Closing first flushes the buffer, so a full disk shows up in the test below.
    out.close();
    if (!out) throw ToolError::Failed("cannot write '" + target.string() + "'");
  }
}
