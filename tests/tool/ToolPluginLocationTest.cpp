// Where the tool finds its plugin: by default beside its own executable, the
// way an installed tree lays them out, wherever the tool was started from;
// a --plugin name without a slash is a file of the current folder, never one
// found on the library path. Neither the tool nor the plugin looks for a
// library in the current folder.
#include <link.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

// Runs `program` with `arguments` through the shell; gives the exit status and
// what it wrote on both outputs.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = "'" + program + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " 2>&1 </dev/null";
  ToolResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, read);
  }
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// Changes the process's current folder for one scope.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : m_previous(fs::current_path()) {
    fs::current_path(folder);
  }
  ~CurrentFolder() {
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
  }

 private:
  fs::path m_previous;
};

using ToolPluginLocation = ToolFixture;

TEST_F(ToolPluginLocation, ANameWithoutASlashIsAFileOfTheCurrentFolderOnly) {
  const fs::path libraries = scratch.Path() / "libraries";
  const fs::path here = scratch.Path() / "here";
  fs::create_directories(libraries);
  fs::create_directories(here);
  fs::copy_file(LC_PLUGIN_PATH, libraries / "libcopied.so");
  const std::map<std::string, std::string> libraryPath = {{"LD_LIBRARY_PATH", libraries.string()}};
  CurrentFolder inHere(here);

  const ToolResult missing = RunTool(WithCommonOptions({"--plugin", "libcopied.so", "show"}), io,
                                     libraryPath);
  EXPECT_EQ(missing.status, 1) << Describe(missing);
  EXPECT_NE(missing.err.find("cannot load plugin './libcopied.so'"), std::string::npos)
      << Describe(missing);

  fs::copy_file(LC_PLUGIN_PATH, here / "libcopied.so");
  const ToolResult found = RunTool(WithCommonOptions({"--plugin", "libcopied.so", "show"}), io,
                                   libraryPath);
  EXPECT_EQ(found.status, 0) << Describe(found);
}

TEST_F(ToolPluginLocation, TheDefaultPluginIsFoundFromTheToolsOwnFolder) {
  // A copy of the tool has no plugin where it looks; a link to the tool
  // still finds the plugin of the tool it leads to.
  const fs::path elsewhere = scratch.Path() / "elsewhere" / "bin";
  fs::create_directories(elsewhere);
  fs::copy_file(LC_TOOL_PATH, elsewhere / "localconfig-copy");
  fs::create_symlink(LC_TOOL_PATH, elsewhere / "localconfig-link");
  CurrentFolder inScratch(scratch.Path());

  const ToolResult copied =
      RunProgram((elsewhere / "localconfig-copy").string(), WithCommonOptions({"show"}));
  EXPECT_EQ(copied.status, 1) << Describe(copied);
  const std::string expected =
      "cannot load plugin '" + elsewhere.string() + "/" + LC_PLUGIN_FROM_TOOL + "'";
  EXPECT_NE(copied.out.find(expected), std::string::npos) << expected << "\n" << Describe(copied);

  const ToolResult linked =
      RunProgram((elsewhere / "localconfig-link").string(), WithCommonOptions({"show"}));
  EXPECT_EQ(linked.status, 0) << Describe(linked);
}

// The file names of the shared libraries loaded into this process (the C and
// C++ libraries among them, which the tool and the plugin load too).
std::set<std::string> LoadedLibraryNames() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const fs::path path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (path.has_filename() && path.filename().string().find(".so") != std::string::npos) {
          static_cast<std::set<std::string>*>(data)->insert(path.filename().string());
        }
        return 0;
      },
      &names);
  return names;
}

TEST_F(ToolPluginLocation, NoLibraryIsLookedForInTheCurrentFolder) {
  // A library of the current folder (a download, a shared folder) taken for
  // one the tool needs would run its code. Planted files that are no
  // libraries at all stop the loader cold wherever it opens one.
  const fs::path here = scratch.Path() / "planted";
  fs::create_directories(here);
  const std::set<std::string> names = LoadedLibraryNames();
  ASSERT_EQ(names.count("libc.so.6"), 1u);
  for (const std::string& name : names) std::ofstream(here / name) << "not a library\n";
  CurrentFolder inPlanted(here);

  const ToolResult shown = RunProgram(LC_TOOL_PATH, WithCommonOptions({"show"}));
  EXPECT_EQ(shown.status, 0) << Describe(shown);
}

}  // namespace
