/*
 * Checks a matcher that is fed bytes piece by piece and tells whether they are exactly the content
 * of a file, and then the alarm type savers' promise to leave a file alone when no byte would
 * change. The matcher is used in a fixed order: construct it on a path, call Write for the pieces
 * in sequence, then ask Matches. The saver test compares the file's inode and modification time
 * before and after a save, since equal content alone would not show that the file had been
 * replaced.
 */
#include "AlarmTypeFileSave.h"
#include "FileContentMatcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "support/TempDataDir.h"

namespace {

using namespace LocalConfigLogical;

// A text larger than the matcher's read-ahead (32 KiB), so that comparisons cross it.
std::string Large() {
  std::string text(200 * 1024, 'x');
  // Every 97th byte gets a varying letter: 'a' at 0, 't' at 97 (97 % 26 = 19), 'm' at 194. Without
  // them all stretches of the text would be equal, and a comparison at a wrong offset could still
  // succeed.
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST(FileContentMatcher, MatchesExactlyTheFilesBytesInAnyPieces) {
  const std::string large = Large();
  std::string changedLate = large;
  // Byte 153600 lies well past the first 32768 bytes, and '#' occurs nowhere else in the text.
  changedLate[150 * 1024] = '#';
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
    bool matches;
  };
  const Case cases[] = {
      {"the same bytes", "<a>\n\t<b />\n</a>\n", "<a>\n\t<b />\n</a>\n", true},
      {"a change in the middle", "<a>\n\t<b />\n</a>\n", "<a>\n\t<c />\n</a>\n", false},
      {"a change in the last byte", "<a />\n", "<a />\r", false},
      {"more bytes than the file", "<a />\n", "<a />\n<b />\n", false},
      {"fewer bytes than the file", "<a />\n<b />\n", "<a />\n", false},
      {"nothing, against a file", "<a />\n", "", false},
      {"bytes, against an empty file", "", "<a />\n", false},
      {"nothing, against an empty file", "", "", true},
      {"embedded NUL bytes", std::string("a\0b", 3), std::string("a\0b", 3), true},
      {"embedded NUL bytes that differ", std::string("a\0b", 3), std::string("a\0c", 3), false},
      {"the same large text", large, large, true},
      {"a large text changed past the read-ahead", large, changedLate, false},
  };
  for (const Case& c : cases) {
    // Pieces of 7 do not divide the read-ahead evenly, so some cross its end; 1 << 20 exceeds the
    // largest text and hands it over in one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                    std::size_t{1} << 20}) {
      TempDataDir dir;
      dir.Write("f.xml", c.file);
      FileContentMatcher matcher(dir.File("f.xml"));
      bool writesMatched = true;
      // With no bytes the loop does not run, so Matches is asked without a single Write.
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        const std::size_t size = std::min(piece, c.bytes.size() - at);
        // Write stands before the && so that later pieces are still handed over after a mismatch.
        writesMatched = matcher.Write(c.bytes.data() + at, size) && writesMatched;
      }
      // The pieces match as long as they are the start of the file.
      const bool start =
          c.bytes.size() <= c.file.size() && c.file.compare(0, c.bytes.size(), c.bytes) == 0;
      // Write judges only what has come so far: "<a />\n" against "<a />\n<b />\n" succeeds in
      // each piece, yet Matches is false because the file goes on.
      EXPECT_EQ(writesMatched, start) << c.what << ", pieces of " << piece;
      EXPECT_EQ(matcher.Matches(), c.matches) << c.what << ", pieces of " << piece;
      EXPECT_EQ(dir.Read("f.xml"), c.file) << c.what << ": the file is only read";
    }
  }
}

TEST(FileContentMatcher, NothingButAReadableRegularFileMatches) {
  TempDataDir dir;
  // Nothing was written here, just as in the empty-file case above, but a missing file must not
  // pass for an empty one.
  EXPECT_FALSE(FileContentMatcher(dir.File("missing.xml")).Matches());
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_FALSE(FileContentMatcher(dir.File("sub")).Matches()) << "a directory is no content";
  dir.Write("real.xml", "<a />");
  std::filesystem::create_symlink(dir.File("real.xml"), dir.File("link.xml"));
  FileContentMatcher throughLink(dir.File("link.xml"));
  throughLink.Write("<a />", 5);
  EXPECT_TRUE(throughLink.Matches()) << "a link stands for the file it names";
}

// A file put in place by a rename has another inode, and one rewritten in place normally another
// modification time, so the two together reveal either way of saving.
struct FileIdentity {
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const FileIdentity& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

TEST(FileContentMatcher, ASaveThatChangesNoByteLeavesTheAlarmTypeFileAlone) {
  TempDataDir dir;
  const std::string path = dir.File("AlarmTypeInfo.xml");
  dir.Write("AlarmTypeInfo.xml",
            "<MapFlashInfo><Category id=\"1\" map_flash=\"1\" /></MapFlashInfo>"
            "<AlarmTypeInfo><Type id=\"3\" name=\"Motion\" play_mode=\"1\" /></AlarmTypeInfo>");
  AlarmTypeTable alarmTypes;
  AlarmTypeSetting motion;
  motion.id = 3;
  motion.name = "Motion";
  motion.play_mode = 2;
  alarmTypes[3] = motion;
  // Both savers work on the same file in turn. The second starts from what the first pass left,
  // map_flash 1 and play_mode 0, so its first save again has something to change.
  for (const auto save : {&AlarmTypeFileSave::SaveAll, &AlarmTypeFileSave::UpdateExisting}) {
    // The first save writes the file in the savers' layout; the next, with
    // the same tables, finds no byte to change.
    ASSERT_EQ(save({{1, false}}, alarmTypes, path), 1);
    const std::string saved = dir.Read("AlarmTypeInfo.xml");
    const FileIdentity before = IdentityOf(path);
    // The result is 1 even when there is nothing to write, so callers cannot tell the two cases
    // apart by it.
    EXPECT_EQ(save({{1, false}}, alarmTypes, path), 1);
    EXPECT_EQ(dir.Read("AlarmTypeInfo.xml"), saved);
    EXPECT_EQ(IdentityOf(path), before) << "the unchanged file was replaced";

    AlarmTypeTable changed = alarmTypes;
    changed[3].play_mode = 0;
    EXPECT_EQ(save({{1, true}}, changed, path), 1);
    const std::string resaved = dir.Read("AlarmTypeInfo.xml");
    EXPECT_NE(resaved.find("map_flash=\"1\""), std::string::npos) << resaved;
    EXPECT_NE(resaved.find("play_mode=\"0\""), std::string::npos) << resaved;
    EXPECT_FALSE(IdentityOf(path) == before);
  }
  // No temporary file may remain beside the saved one.
  EXPECT_EQ(dir.Names(), std::set<std::string>{"AlarmTypeInfo.xml"});
}

}  // namespace
