// The alarm type savers against the permissions of the file and its folder:
// a file that may not be written is left alone, a writable file in a folder
// that may not be written is written in place, any other is replaced as one
// step, keeping its permissions and owner.
#include "AlarmTypeFileSave.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDataDir.h"

namespace {

using namespace LocalConfigLogical;

const char kSource[] = "src/Logical/LocalConfigLogical/AlarmConfigManager";
const char kFile[] = "AlarmTypeInfo.xml";

using Saver = std::int32_t (*)(const MapFlashTable&, const AlarmTypeTable&, const std::string&);
const struct {
  const char* function;
  Saver save;
} kSavers[] = {
    {"LocalConfigLogical::AlarmConfigManager::SaveAllAlarmSettingDetail",
     &AlarmTypeFileSave::SaveAll},
    {"LocalConfigLogical::AlarmConfigManager::SaveAlarmSettingDetail",
     &AlarmTypeFileSave::UpdateExisting},
};

// In the savers' own layout, so that a save that changes nothing finds the
// bytes it would write.
std::string SampleInTheSaversLayout() {
  pugi::xml_document doc;
  doc.load_string(
      "<MapFlashInfo><Category id=\"1\" map_flash=\"1\"/></MapFlashInfo>"
      "<AlarmTypeInfo><Type id=\"3\" name=\"Motion\" play_mode=\"1\"/></AlarmTypeInfo>");
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_indent, pugi::encoding_auto);
  return out.str();
}

struct PermissionCase {
  const char* what;
  mode_t fileMode;
  mode_t folderMode;
  // The file is another user's, which the process may write through its
  // group.
  bool otherOwner;
  bool saved;
};

const PermissionCase kCases[] = {
    {"a writable file in a writable folder", 0644, 0755, false, true},
    {"a read-only file in a writable folder", 0444, 0755, false, false},
    {"a writable file in a read-only folder", 0644, 0555, false, true},
    {"a read-only file in a read-only folder", 0444, 0555, false, false},
    {"another user's file that the process may write", 0664, 0755, true, true},
};

struct FileState {
  ino_t inode;
  timespec modified;
  mode_t mode;
  uid_t owner;
  gid_t group;
};

FileState StateOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim, st.st_mode & 07777, st.st_uid, st.st_gid};
}

bool SameFile(const FileState& a, const FileState& b) {
  return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FolderOf(const TempDataDir& dir, std::size_t caseIndex, std::size_t saverIndex) {
  return dir.File("case" + std::to_string(caseIndex) + "-" + std::to_string(saverIndex));
}

// One folder per case and saver under `dir`, made for the process that runs
// the saves (`user`, `group`); a file of another owner belongs to `other`.
// False when a case cannot be made by this process (giving a file away needs
// privileges); the case is then left out.
bool Prepare(const TempDataDir& dir, std::size_t c, std::size_t s, uid_t user, gid_t group,
             uid_t other) {
  const PermissionCase& pc = kCases[c];
  const std::string folder = FolderOf(dir, c, s);
  const std::string file = folder + "/" + kFile;
  std::filesystem::create_directory(folder);
  std::ofstream(file, std::ios::binary) << SampleInTheSaversLayout();
  if (chown(folder.c_str(), user, group) != 0) return false;
  if (chown(file.c_str(), pc.otherOwner ? other : user, group) != 0) return false;
  return chmod(file.c_str(), pc.fileMode) == 0 && chmod(folder.c_str(), pc.folderMode) == 0;
}

// Runs the cases made by Prepare. `privileged`: the process may write
// whatever the permission bits say, so only a read-only file binds it and a
// replacement can always be made beside the file.
void RunCases(const TempDataDir& dir, const std::vector<bool>& prepared, bool privileged) {
  LogCapture log;
  const std::string sample = SampleInTheSaversLayout();
  for (std::size_t c = 0; c < std::size(kCases); ++c) {
    const PermissionCase& pc = kCases[c];
    for (std::size_t s = 0; s < std::size(kSavers); ++s) {
      const std::size_t index = c * std::size(kSavers) + s;
      if (!prepared[index]) continue;
      const std::string folder = FolderOf(dir, c, s);
      const std::string file = folder + "/" + kFile;
      const std::string what = std::string(pc.what) + ", " + kSavers[s].function;
      const FileState before = StateOf(file);
      log.Clear();

      // Nothing to change: left alone whatever the permissions.
      EXPECT_EQ(kSavers[s].save({}, {}, file), 1) << what;
      EXPECT_TRUE(SameFile(StateOf(file), before)) << what << ": an unchanged file was written";

      EXPECT_EQ(kSavers[s].save({{1, false}}, {}, file), pc.saved ? 1 : 0) << what;
      const FileState after = StateOf(file);
      EXPECT_EQ(after.mode, pc.fileMode) << what;
      EXPECT_EQ(after.owner, before.owner) << what;
      EXPECT_EQ(after.group, before.group) << what;
      EXPECT_EQ(NamesIn(folder), std::set<std::string>{kFile}) << what << ": a stray file";
      const std::string content = Read(file);
      if (pc.saved) {
        EXPECT_NE(content.find("map_flash=\"0\""), std::string::npos) << what << "\n" << content;
        // In place only where no replacement could be made beside it.
        const bool inPlace = !privileged && (pc.otherOwner || (pc.folderMode & S_IWUSR) == 0);
        EXPECT_EQ(after.inode == before.inode, inPlace) << what;
        EXPECT_TRUE(log.Records().empty()) << what;
      } else {
        EXPECT_EQ(content, sample) << what;
        EXPECT_TRUE(SameFile(after, before)) << what << ": the file was replaced";
        const std::vector<PrintLog::Record> records = log.Records();
        ASSERT_EQ(records.size(), 1u) << what;
        EXPECT_EQ(records[0].level, 2) << what;
        EXPECT_EQ(records[0].file, kSource) << what;
        EXPECT_EQ(records[0].function, kSavers[s].function) << what;
        const std::string expected = privileged
                                         ? "the file is read-only (no write permission for anyone)"
                                         : "the file may not be written: Permission denied";
        EXPECT_EQ(records[0].message, "Alarm type file " + file + " not saved: " + expected)
            << what;
      }
      chmod(folder.c_str(), 0755);
    }
  }
}

TEST(AlarmTypeFilePermissions, AsTheTestsRun) {
  TempDataDir dir;
  const bool privileged = geteuid() == 0;
  std::vector<bool> prepared;
  for (std::size_t c = 0; c < std::size(kCases); ++c) {
    for (std::size_t s = 0; s < std::size(kSavers); ++s) {
      // A privileged run gives the other owner's file to an unprivileged id.
      const bool made = Prepare(dir, c, s, geteuid(), getegid(), privileged ? 65534 : geteuid());
      const bool needsPrivileges = kCases[c].otherOwner && !privileged;
      EXPECT_TRUE(made || needsPrivileges) << kCases[c].what;
      prepared.push_back(made && !needsPrivileges);
    }
  }
  RunCases(dir, prepared, privileged);
}

// Permission bits bind an unprivileged process only: a privileged test run
// shows what the savers do for one in a child that gives up its privileges.
TEST(AlarmTypeFilePermissions, WithoutPrivileges) {
  if (geteuid() != 0) GTEST_SKIP() << "the tests run without privileges: AsTheTestsRun shows it";
  const uid_t user = 65534;
  const gid_t group = 65534;
  TempDataDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  std::vector<bool> prepared;
  for (std::size_t c = 0; c < std::size(kCases); ++c) {
    for (std::size_t s = 0; s < std::size(kSavers); ++s) {
      ASSERT_TRUE(Prepare(dir, c, s, user, group, 0)) << kCases[c].what;
      prepared.push_back(true);
    }
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(3);
    RunCases(dir, prepared, false);
    std::fflush(nullptr);
    // Neither the test's clean-up nor the framework's runs in the child.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "could not give up the privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run failed (its messages are above)";
}

}  // namespace
