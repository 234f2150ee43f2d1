// The files of a user's settings are the owner's alone, whatever the umask
// of the process that makes them; what exists keeps its mode.
#include <OwnerFiles.h>
#include <SqliteDBManager.h>
#include <WorkstationCopy.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "FileModes.h"
#include "ScratchDirectory.h"

namespace {

using LocalDBLogical::OwnerFiles;

TEST(OwnerFiles, WhatIsMadeIsTheOwnersAloneAndWhatExistsKeepsItsMode) {
  // Mask 022 would still let others read a file made with 0666, and 000 takes nothing away, so the
  // owner-only modes below cannot be the umask's doing.
  for (const mode_t mask : {022, 000}) {
    ScratchDirectory scratch;
    const Umask umask(mask);
    const std::string folder = scratch.File("a/b/c");
    ASSERT_TRUE(OwnerFiles::MakeFolders(folder));
    // The parents made on the way are checked as well as the last folder.
    for (const char* made : {"a", "a/b", "a/b/c"}) {
      EXPECT_EQ(ModeOf(scratch.File(made)), 0700u) << made << " under umask " << mask;
    }
    // The file does not exist yet and O_CREAT is not passed, so Open has to make it by itself.
    const int fd = OwnerFiles::Open(folder + "/lock", O_RDWR);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ModeOf(folder + "/lock"), 0600u);
    ASSERT_TRUE(OwnerFiles::Write(folder + "/out", "text"));
    EXPECT_EQ(ModeOf(folder + "/out"), 0600u);
    EXPECT_EQ(ReadFile(folder + "/out"), "text");

    // chmod ignores the umask, so the file starts at exactly 0644 in both rounds; the folder below
    // gets its chmod for the same reason.
    const std::string shared = scratch.Write("shared", "old text");
    ::chmod(shared.c_str(), 0644);
    // The new text is shorter than the old: without truncation the file would read "new text".
    ASSERT_TRUE(OwnerFiles::Write(shared, "new"));
    EXPECT_EQ(ReadFile(shared), "new");
    ASSERT_TRUE(OwnerFiles::Create(shared));
    const std::string sharedFolder = scratch.File("open");
    ::mkdir(sharedFolder.c_str(), 0755);
    ::chmod(sharedFolder.c_str(), 0755);
    ASSERT_TRUE(OwnerFiles::MakeFolders(sharedFolder + "/inner"));
    EXPECT_EQ(ModeOf(shared), 0644u) << "an existing file keeps its mode";
    EXPECT_EQ(ModeOf(sharedFolder), 0755u) << "an existing folder keeps its mode";
    EXPECT_EQ(ModeOf(sharedFolder + "/inner"), 0700u);
  }
  ScratchDirectory scratch;
  const std::string file = scratch.Write("file", "");
  // A regular file in the middle of the path, and then at its end: that something exists there is
  // not enough, it must be a folder.
  EXPECT_FALSE(OwnerFiles::MakeFolders(file + "/below"));
  EXPECT_FALSE(OwnerFiles::MakeFolders(file));
}

// SQLite would make the database 0644 less the umask; its -wal and -shm
// files (and a -journal) take the database file's mode.
TEST(OwnerFiles, TheSqliteDatabaseAndItsFilesAreTheOwnersAlone) {
  for (const mode_t mask : {022, 000}) {
    ScratchDirectory scratch;
    const Umask umask(mask);
    const std::string path = scratch.File("settings.db");
    LocalDBLogical::SqliteDBManager manager;
    ASSERT_TRUE(manager.Open(path)) << manager.LastError();
    // The write comes before the modes are read so that the -wal file is there, and the manager
    // stays open because SQLite normally removes both side files when the last connection closes.
    ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "{}"), 0);
    // The empty suffix stands for the database file itself.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(ModeOf(path + suffix), 0600u) << suffix << " under umask " << mask;
    }
  }
  ScratchDirectory scratch;
  const Umask umask(000);
  // SQLite takes an existing file of zero length as an empty database, so Open works on this file
  // and its mode instead of making one.
  const std::string path = scratch.Write("shared.db", "");
  ::chmod(path.c_str(), 0640);
  LocalDBLogical::SqliteDBManager manager;
  ASSERT_TRUE(manager.Open(path)) << manager.LastError();
  ASSERT_EQ(manager.GetLocalConfigTable()->InsertConfig({"u", "s"}, "{}"), 0);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(ModeOf(path + suffix), 0640u) << suffix << ": the database's own mode";
  }
}

TEST(OwnerFiles, TheWorkstationsCopiesAreTheOwnersAloneUnderAnyUmask) {
  ScratchDirectory scratch;
  // With nothing masked, the modes checked below are exactly those the code asked for.
  const Umask umask(000);
  // Only a path so far: the test does not make the folder, so its mode is the one WorkstationCopy
  // gave it.
  const std::string folder = scratch.File("copies");
  const LocalDBLogical::WorkstationCopy copy(folder);
  LocalDBLogical::CopyRecord record;
  record.store = "postgresql://site/db";
  record.key = {"alice", "srv"};
  record.document = "{}";
  std::string error;
  ASSERT_TRUE(copy.Write(record, error)) << error;
  EXPECT_EQ(ModeOf(folder), 0700u);
  // PathFor is given the same store and key as the record written, which is how the test finds the
  // file.
  EXPECT_EQ(ModeOf(copy.PathFor(record.store, record.key)), 0600u);
}

}  // namespace
