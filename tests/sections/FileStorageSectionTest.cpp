/*
 * Tests the file storage section from its record in memory to its JSON and XML forms and back.
 * Records go in through the facade, which marks change kinds as pending until NotifyChanged posts
 * them to the observers. The writers first check the two directories of the record, put a fallback
 * below the local data directory in place of one that is missing, and log each step. The readers
 * take one JSON group or one XML key at a time and change only the fields these name. Tests that
 * touch directories share a fixture with a scratch tree and a log capture.
 */
#include "FileStorageConfig.h"
#include "FileStorageConfigManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include <host/GlobalDataCenter.h>

#include "support/DocumentDriver.h"
#include "support/FacadeWithoutManager.h"
#include "support/LogCapture.h"
#include "support/SectionHarness.h"

namespace {

using namespace LocalConfigLogical;
using Harness = SectionHarness<FileStorageConfigManager, FileStorageConfig, IFileStorageConfigObserver>;
using Kinds = std::vector<std::int32_t>;

const char kSource[] = "src/Logical/LocalConfigLogical/FileStorageConfigManager";
// The log names the function that ran the directory check, so the same messages appear under a
// different name for each writer.
const char kJsonWriter[] = "LocalConfigLogical::FileStorageConfigManager::PacketJsonValue";
const char kXmlWriter[] = "LocalConfigLogical::FileStorageConfigManager::PacketXmlDoc";

// A scratch directory on the real file system, removed afterwards, with the
// host's local data directory pointing below it.
class FileStorageDirs : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (boost::filesystem::temp_directory_path() / "filestorage-XXXXXX").string();
    // mkdtemp writes the generated name over the X characters, so it needs the string's own
    // writable buffer and not c_str().
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    root = pattern;
    // This directory is only named and not created, so the fallback paths below it do not exist
    // either.
    dataDir = root + "/data";
    Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(dataDir);
    recordDir = root + "/records";
    pictureDir = root + "/pictures";
    ASSERT_EQ(mkdir(recordDir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(pictureDir.c_str(), 0700), 0);
    regularFile = root + "/snapshot.jpg";
    std::ofstream(regularFile) << "x";
    loop = root + "/loop";
    // The link's target is its own name, so resolving it fails with "too many links" and not with
    // "no such file". The check thus gets an answer that says neither present nor missing.
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed cleanup cannot end the test run.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(root, ignored);
  }

  // A record whose two directories exist, so that only the one a test
  // changes is replaced.
  FileStorageInfo Existing() const {
    FileStorageInfo record;
    record.strRecPath = recordDir;
    record.strPath = pictureDir;
    return record;
  }

  std::string root, dataDir, recordDir, pictureDir, regularFile, loop;
  LogCapture log;
};

struct LogLine {
  int level;
  std::string function;
  std::string message;
};

// Turns the lines into one text, so that a single EXPECT_EQ compares number, order and content and
// prints both sides readably when they differ.
std::string Describe(const std::vector<LogLine>& lines) {
  std::ostringstream out;
  for (const LogLine& l : lines) out << l.level << " " << l.function << " " << l.message << "\n";
  return out.str();
}

// The records of the log as level, function and message, after checking that
// every one names this section's source file and the empty module.
std::vector<LogLine> Lines(LogCapture& log) {
  std::vector<LogLine> lines;
  for (const PrintLog::Record& r : log.Records()) {
    // These checks are not fatal: a wrong file name is reported, and the line is still returned
    // for the caller's comparison.
    EXPECT_EQ(r.file, kSource) << r.message;
    EXPECT_EQ(r.module, "") << r.message;
    lines.push_back({r.level, r.function, r.message});
  }
  return lines;
}

TEST(FileStorageSection, NewManagerHoldsTheBuiltInDefaultsInBothRecords) {
  Harness h;
  FileStorageInfo current, defaults;
  // The records are filled with junk first, so a getter that returned 0 without filling them would
  // be noticed.
  current.RecMaxSize = defaults.RecMaxSize = -1;
  current.strRecPath = defaults.strPath = "junk";
  EXPECT_EQ(h.facade.GetConfig(current), 0);
  EXPECT_EQ(h.facade.GetDefaultConfig(defaults), 0);
  for (const FileStorageInfo* r : {&current, &defaults}) {
    EXPECT_EQ(r->RecMaxSize, 1024);
    EXPECT_EQ(r->strRecPath, "");
    EXPECT_EQ(r->RecordNameFormat, 0);
    EXPECT_TRUE(r->RecordDragEnable);
    EXPECT_EQ(r->RecordDragTime, 12);
    EXPECT_EQ(r->RecordSegTime, 12);
    EXPECT_EQ(r->RecordSegDevice, 6);
    EXPECT_EQ(r->RecordSegOnvifDevice, 3);
    EXPECT_EQ(r->Format, 1);
    EXPECT_EQ(r->strPath, "");
    EXPECT_EQ(r->PicNameFormat, 0);
  }
  EXPECT_EQ(h.facade.GetConfigType(), 3);
  // Constructing the manager must leave nothing pending, or observers would hear of changes nobody
  // made.
  EXPECT_FALSE(h.facade.NotifyChanged());
  EXPECT_TRUE(h.Delivered().empty());
}

struct FieldChange {
  const char* field;
  std::function<void(FileStorageInfo&)> change;
  Kinds kinds;  // announced by NotifyChanged(); empty: stored silently
};

// Six of the eleven fields have a kind. The drag and segment fields are stored without one, so
// their expected list is empty and NotifyChanged must return false for them.
TEST(FileStorageSection, EachFieldRaisesItsOwnChangeKind) {
  const FieldChange cases[] = {
      {"RecMaxSize", [](FileStorageInfo& r) { r.RecMaxSize = 2048; }, {1}},
      {"strRecPath", [](FileStorageInfo& r) { r.strRecPath = "/rec"; }, {2}},
      {"RecordNameFormat", [](FileStorageInfo& r) { r.RecordNameFormat = 1; }, {3}},
      {"RecordDragEnable", [](FileStorageInfo& r) { r.RecordDragEnable = false; }, {}},
      {"RecordDragTime", [](FileStorageInfo& r) { r.RecordDragTime = 30; }, {}},
      {"RecordSegTime", [](FileStorageInfo& r) { r.RecordSegTime = 60; }, {}},
      {"RecordSegDevice", [](FileStorageInfo& r) { r.RecordSegDevice = 1; }, {}},
      {"RecordSegOnvifDevice", [](FileStorageInfo& r) { r.RecordSegOnvifDevice = 9; }, {}},
      {"Format", [](FileStorageInfo& r) { r.Format = 0; }, {4}},
      {"strPath", [](FileStorageInfo& r) { r.strPath = "/pic"; }, {5}},
      {"PicNameFormat", [](FileStorageInfo& r) { r.PicNameFormat = 2; }, {6}},
      {"RecMaxSize+Format+strPath",
       [](FileStorageInfo& r) {
         // The fields are assigned in the order of kinds 5, 4, 1 but announced as 1, 4, 5: the
         // delivery order does not depend on the order of the assignments.
         r.strPath = "/pic";
         r.Format = 2;
         r.RecMaxSize = 1;
       },
       {1, 4, 5}},
  };
  for (const FieldChange& c : cases) {
    // A new section per case keeps the pending kinds and stored values of one case out of the
    // next.
    Harness h;
    FileStorageInfo record;
    c.change(record);
    EXPECT_EQ(h.facade.SetConfig(record), 0);
    FileStorageInfo stored;
    h.facade.GetConfig(stored);
    // The same change applied to a fresh record gives the expected state, so the comparisons also
    // show that the other fields kept their defaults.
    FileStorageInfo expected;
    c.change(expected);
    // For the fields without a kind, comparing the stored value is the only way to see that a
    // change arrived.
    EXPECT_EQ(stored.RecordDragEnable, expected.RecordDragEnable) << c.field;
    EXPECT_EQ(stored.RecordDragTime, expected.RecordDragTime) << c.field;
    EXPECT_EQ(stored.RecordSegTime, expected.RecordSegTime) << c.field;
    EXPECT_EQ(stored.RecordSegDevice, expected.RecordSegDevice) << c.field;
    EXPECT_EQ(stored.RecordSegOnvifDevice, expected.RecordSegOnvifDevice) << c.field;
    EXPECT_EQ(stored.strRecPath, expected.strRecPath) << c.field;
    EXPECT_EQ(stored.strPath, expected.strPath) << c.field;
    EXPECT_EQ(h.facade.NotifyChanged(), !c.kinds.empty()) << c.field;
    EXPECT_EQ(h.Delivered(), c.kinds) << c.field;
    EXPECT_FALSE(h.facade.NotifyChanged()) << c.field;
    EXPECT_TRUE(h.Delivered().empty()) << c.field;
  }
}

TEST(FileStorageSection, DirectoryTextsAreComparedByteForByte) {
  const struct {
    const char* from;
    const char* to;
    bool changed;
  } cases[] = {
      {"D:/Record", "D:/record", true},
      {"D:\\Record", "D:/Record", true},
      {"D:/Record", "D:/Record/", true},
      {"D:/Record", "D:/Record", false},
  };
  for (const auto& c : cases) {
    // Both directories follow the same rule but raise different kinds: 5 for the picture directory
    // and 2 for the record directory.
    for (bool picture : {false, true}) {
      Harness h;
      FileStorageInfo record;
      (picture ? record.strPath : record.strRecPath) = c.from;
      h.facade.SetConfig(record);
      h.facade.NotifyChanged();
      // Going from the empty default to the first path is itself a change. It is announced and
      // drained here, so that only the step from `from` to `to` is measured.
      h.Delivered();
      (picture ? record.strPath : record.strRecPath) = c.to;
      h.facade.SetConfig(record);
      EXPECT_EQ(h.facade.NotifyChanged(), c.changed) << c.from << " -> " << c.to;
      // The braces build a list holding one kind, {5} or {2}. With parentheses it would be five or
      // two zeros.
      EXPECT_EQ(h.Delivered(), c.changed ? Kinds{picture ? 5 : 2} : Kinds{})
          << c.from << " -> " << c.to;
    }
  }
}

TEST(FileStorageSection, FacadeWithoutManagerAnswersMinusOne) {
  LogCapture log;
  FileStorageConfig facade(nullptr);
  FileStorageInfo record;
  // The type number 3 is still answered without a manager, as with one; -1 is the answer expected
  // of the calls that need it.
  ExpectSharedAnswersWithoutManager<IFileStorageConfigObserver>(facade, record, 3, -1);
  EXPECT_FALSE(facade.NotifyChanged());
  EXPECT_EQ(record.strRecPath, "") << "nothing was checked nor replaced";
  EXPECT_TRUE(log.Records().empty());
}

// One directory in one state: what the check logs after its first message,
// and whether the path is kept or replaced by the fallback.
struct DirectoryCase {
  const char* state;
  // A function and not a text, because the scratch paths are known only once SetUp has run.
  std::function<std::string(const FileStorageDirs&)> path;
  bool kept;
};

class DirectoryCheck : public FileStorageDirs {
 protected:
  // The rule behind `kept`: a path is replaced only when it is known to name nothing. Empty,
  // missing, below a regular file or holding a NUL means replaced. An existing regular file is
  // kept, since the check asks for existence and not for a directory. The name of 300 characters
  // exceeds the usual limit of 255 for one component, so its lookup fails without proving absence.
  std::vector<DirectoryCase> Cases() const {
    return {
        {"empty", [](const FileStorageDirs&) { return std::string(); }, false},
        {"missing", [](const FileStorageDirs& d) { return d.root + "/absent/deeper"; }, false},
        {"below a regular file", [](const FileStorageDirs& d) { return d.regularFile + "/sub"; },
         false},
        {"existing directory", [](const FileStorageDirs& d) { return d.recordDir; }, true},
        {"existing directory with separator",
         [](const FileStorageDirs& d) { return d.pictureDir + "/"; }, true},
        {"existing regular file", [](const FileStorageDirs& d) { return d.regularFile; }, true},
        {"relative, the working directory", [](const FileStorageDirs&) { return std::string("."); },
         true},
        // Neither known to exist nor known to be missing: kept as they are.
        {"symbolic-link loop", [](const FileStorageDirs& d) { return d.loop; }, true},
        {"symbolic-link loop inside",
         [](const FileStorageDirs& d) { return d.loop + "/records"; }, true},
        {"name too long",
         [](const FileStorageDirs& d) { return d.root + "/" + std::string(300, 'n'); }, true},
        // The part before the NUL exists; the text names no path at all.
        {"existing directory, then a NUL",
         [](const FileStorageDirs& d) { return d.recordDir + std::string(1, '\0'); }, false},
        {"existing directory, a NUL inside",
         [](const FileStorageDirs& d) { return d.recordDir + std::string(1, '\0') + "/x"; },
         false},
    };
  }
};

TEST_F(DirectoryCheck, RecordDirectoryIsKeptOrReplacedAndLogged) {
  for (const DirectoryCase& c : Cases()) {
    // The fixture lives through all cases, so the log has to be emptied before each one.
    log.Clear();
    FileStorageInfo record = Existing();
    const std::string path = c.path(*this);
    const std::string logged = path.c_str();  // "%s" ends at a NUL
    record.strRecPath = path;
    Json::Value doc;
    EXPECT_EQ(FileStorageConfigManager::PacketJsonValue(doc, record), 0) << c.state;
    // The record fallback has no separator at its end, while the picture fallback, "/Picture/",
    // has one.
    const std::string expected = c.kept ? path : dataDir + "/Record";
    EXPECT_EQ(record.strRecPath, expected) << c.state;
    // The document must hold the path after the replacement. Writing it before the check would
    // store the missing directory and leave record and document disagreeing.
    EXPECT_EQ(doc["RecordConfig"]["RecPath"], Json::Value(expected)) << c.state;
    EXPECT_EQ(record.strPath, pictureDir) << c.state;
    std::vector<LogLine> want;
    // A kept path logs one line, a replaced one two. The wording "exist." also covers paths whose
    // state is unknown, such as the symbolic-link loop.
    if (c.kept) {
      want.push_back({4, kJsonWriter, "filePath[" + logged + "] exist."});
    } else {
      want.push_back({4, kJsonWriter, "filePath[" + logged + "] is not exist."});
      want.push_back(
          {4, kJsonWriter, "m_fileStorageInfo.strRecPath[" + logged + "], use default path!!!!!"});
    }
    // The picture directory is checked after the record directory, whatever became of the latter,
    // so this line closes the list in both branches.
    want.push_back({4, kJsonWriter, "filePicPath[" + pictureDir + "] exist."});
    EXPECT_EQ(Describe(Lines(log)), Describe(want)) << c.state;
  }
}

TEST_F(DirectoryCheck, PictureDirectoryIsKeptOrReplacedAndLogged) {
  for (const DirectoryCase& c : Cases()) {
    log.Clear();
    FileStorageInfo record = Existing();
    const std::string path = c.path(*this);
    const std::string logged = path.c_str();  // "%s" ends at a NUL
    record.strPath = path;
    Json::Value doc;
    EXPECT_EQ(FileStorageConfigManager::PacketJsonValue(doc, record), 0) << c.state;
    const std::string expected = c.kept ? path : dataDir + "/Picture/";
    EXPECT_EQ(record.strPath, expected) << c.state;
    EXPECT_EQ(doc["RecordConfig"]["Path"], Json::Value(expected)) << c.state;
    EXPECT_EQ(record.strRecPath, recordDir) << c.state;
    // The record directory comes first in the log and exists in each of these cases.
    std::vector<LogLine> want{{4, kJsonWriter, "filePath[" + recordDir + "] exist."}};
    if (c.kept) {
      want.push_back({4, kJsonWriter, "filePicPath[" + logged + "] exist."});
    } else {
      // The second message has level 5 here, whereas the record directory's counterpart has level
      // 4. The levels are part of the expected output, so the two checks cannot be merged without
      // keeping this difference.
      want.push_back({4, kJsonWriter, "filePicPath[" + logged + "] is not exist."});
      want.push_back(
          {5, kJsonWriter, "m_fileStorageInfo.strPath[" + logged + "], use default path!!!!!"});
    }
    EXPECT_EQ(Describe(Lines(log)), Describe(want)) << c.state;
  }
}

TEST_F(FileStorageDirs, DirectoryBehindADeniedSearchIsKept) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string locked = root + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((locked + "/inner").c_str(), 0700), 0);
  // Mode 0 takes away the right to search the directory. Looking up "inner" is then denied, which
  // does not say that it is missing.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  FileStorageInfo record = Existing();
  record.strRecPath = locked + "/inner";
  Json::Value doc;
  FileStorageConfigManager::PacketJsonValue(doc, record);
  // Search permission must be back before the assertions: a failing ASSERT leaves the test at
  // once, and TearDown could then not empty the directory.
  chmod(locked.c_str(), 0700);
  EXPECT_EQ(record.strRecPath, locked + "/inner");
  ASSERT_FALSE(log.Messages().empty());
  EXPECT_EQ(log.Messages()[0], "filePath[" + locked + "/inner] exist.");
}

TEST_F(FileStorageDirs, BothFallbacksInWriteOrderWithTheDataDirectory) {
  // The fallback is built from the data directory set at the time of writing, and the space in it
  // must come through unaltered. The next SetUp points the host back to a scratch directory.
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath("/srv/client data");
  FileStorageInfo record;
  Json::Value doc;
  FileStorageConfigManager::PacketJsonValue(doc, record);
  EXPECT_EQ(record.strRecPath, "/srv/client data/Record");
  EXPECT_EQ(record.strPath, "/srv/client data/Picture/");
  EXPECT_EQ(Describe(Lines(log)),
            Describe({{4, kJsonWriter, "filePath[] is not exist."},
                      {4, kJsonWriter, "m_fileStorageInfo.strRecPath[], use default path!!!!!"},
                      {4, kJsonWriter, "filePicPath[] is not exist."},
                      {5, kJsonWriter, "m_fileStorageInfo.strPath[], use default path!!!!!"}}));
  EXPECT_FALSE(boost::filesystem::exists("/srv/client data/Record")) << "never created";

  // A path holding a format directive is logged as text.
  log.Clear();
  // Used as a format string, this path would make the logger read arguments that do not exist, and
  // %n would even write through one. It must therefore be passed as an argument.
  record.strRecPath = root + "/%s%n%d";
  FileStorageConfigManager::PacketJsonValue(doc, record);
  // Only the two lines about the record directory matter here; those about the picture directory
  // follow them.
  ASSERT_GE(log.Messages().size(), 2u);
  EXPECT_EQ(log.Messages()[0], "filePath[" + root + "/%s%n%d] is not exist.");
  EXPECT_EQ(log.Messages()[1],
            "m_fileStorageInfo.strRecPath[" + root + "/%s%n%d], use default path!!!!!");
}

TEST_F(FileStorageDirs, FallbackGoesIntoTheCallersRecordOnly) {
  Harness h;
  FileStorageInfo mine;
  mine.strPath = pictureDir;
  Json::Value doc;
  // This overload takes the record to write from the caller and corrects that one in place. The
  // section's own record takes no part, which the checks below confirm.
  EXPECT_EQ(h.facade.PacketJsonValue(doc, mine), 0);
  EXPECT_EQ(mine.strRecPath, dataDir + "/Record");
  EXPECT_EQ(mine.strPath, pictureDir);
  FileStorageInfo current;
  h.facade.GetConfig(current);
  EXPECT_EQ(current.strRecPath, "") << "the current record is not the one written";
  EXPECT_EQ(current.strPath, "");
  EXPECT_FALSE(h.facade.NotifyChanged());
}

// Without a record argument the writers use the current record, so here the fallback does change
// what the section holds. It must not count as a change, or saving would itself trigger an
// announcement.
TEST_F(FileStorageDirs, FallbackOfTheCurrentRecordIsSilent) {
  for (bool xml : {false, true}) {
    Harness h;
    log.Clear();
    FileStorageInfo record;
    record.strRecPath = root + "/gone";
    record.strPath = pictureDir;
    h.facade.SetConfig(record);
    EXPECT_TRUE(h.facade.NotifyChanged());
    // Both paths moved away from the empty default, hence kinds 2 and 5. Delivering them now
    // leaves nothing pending, so a kind raised by the write would stand out.
    EXPECT_EQ(h.Delivered(), (Kinds{2, 5}));

    Json::Value doc;
    pugi::xml_document xmlDoc;
    pugi::xml_node parent = xmlDoc.append_child("Root");
    // Only one of the two documents is filled per pass, and the read-back further down picks the
    // same one.
    EXPECT_EQ(xml ? h.facade.PacketXmlDoc(parent) : h.facade.PacketJsonValue(doc), 0);
    FileStorageInfo current;
    h.facade.GetConfig(current);
    EXPECT_EQ(current.strRecPath, dataDir + "/Record") << xml;
    EXPECT_EQ(current.strPath, pictureDir) << xml;
    EXPECT_EQ(xml ? std::string(parent.child("RecordConfig").child_value("RecPath"))
                  : doc["RecordConfig"]["RecPath"].asString(),
              dataDir + "/Record");
    // The path went from "/gone" to the fallback, which through SetConfig would have raised kind
    // 2.
    EXPECT_FALSE(h.facade.NotifyChanged()) << xml;
    EXPECT_TRUE(h.Delivered().empty()) << xml;
    const char* function = xml ? kXmlWriter : kJsonWriter;
    EXPECT_EQ(Describe(Lines(log)),
              Describe({{4, function, "filePath[" + root + "/gone] is not exist."},
                        {4, function,
                         "m_fileStorageInfo.strRecPath[" + root + "/gone], use default path!!!!!"},
                        {4, function, "filePicPath[" + pictureDir + "] exist."}}));

    // The replacement is the current record now: the next write keeps it
    // only if it exists, and never raises a flag either way.
    log.Clear();
    // The JSON writer is used in both passes, so in the XML pass this also shows that the record
    // corrected by one writer is what the other one sees.
    EXPECT_EQ(h.facade.PacketJsonValue(doc), 0);
    h.facade.GetConfig(current);
    EXPECT_EQ(current.strRecPath, dataDir + "/Record");
    EXPECT_FALSE(h.facade.NotifyChanged());
  }
}

TEST_F(FileStorageDirs, JsonWriterTypesAndPlacement) {
  Json::Value doc;
  // Three things stand in the document beforehand: a key the section does not know, a known key of
  // the wrong type, and another section's group. Only the second may change.
  doc["RecordConfig"]["Other"] = "kept";
  doc["RecordConfig"]["RecMaxSize"] = "old";
  doc["BaseSettingInfo"]["CPUOccupy"] = 50;
  FileStorageInfo record = Existing();
  EXPECT_EQ(FileStorageConfigManager::PacketJsonValue(doc, record), 0);
  // The reference stays bound to the group in `doc`, so the check after the second write sees the
  // new value through it.
  const Json::Value& group = doc["RecordConfig"];
  // The flag is written as the number 1 or 0 and not as a JSON boolean, so the type is checked as
  // well as the value.
  EXPECT_TRUE(group["RecordDragEnable"].isInt());
  EXPECT_FALSE(group["RecordDragEnable"].isBool());
  EXPECT_EQ(group["RecordDragEnable"], Json::Value(1));
  EXPECT_EQ(group["RecMaxSize"], Json::Value(1024));
  EXPECT_EQ(group["RecPath"], Json::Value(recordDir));
  EXPECT_EQ(group["Path"], Json::Value(pictureDir));
  EXPECT_EQ(group["RecordNameFormat"], Json::Value(0));
  EXPECT_EQ(group["RecordDragTime"], Json::Value(12));
  EXPECT_EQ(group["RecordSegTime"], Json::Value(12));
  EXPECT_EQ(group["RecordSegDevice"], Json::Value(6));
  EXPECT_EQ(group["RecordSegOnvifDevice"], Json::Value(3));
  EXPECT_EQ(group["Format"], Json::Value(1));
  EXPECT_EQ(group["PicNameFormat"], Json::Value(0));
  EXPECT_EQ(group["Other"], Json::Value("kept"));
  // Eleven keys of the section and the foreign "Other" make twelve.
  EXPECT_EQ(group.size(), 12u);
  EXPECT_EQ(doc["BaseSettingInfo"]["CPUOccupy"], Json::Value(50));
  EXPECT_EQ(doc.size(), 2u);

  record.RecordDragEnable = false;
  FileStorageConfigManager::PacketJsonValue(doc, record);
  EXPECT_EQ(group["RecordDragEnable"], Json::Value(0));

  // A default-constructed value is null; the writer turns it into an object with the one group.
  Json::Value empty;
  FileStorageConfigManager::PacketJsonValue(empty, record);
  EXPECT_TRUE(empty["RecordConfig"].isObject());
  EXPECT_EQ(empty.size(), 1u);
}

using document_driver::XmlText;

TEST_F(FileStorageDirs, XmlWriterReusesRecordConfigAndAppendsInOrder) {
  Harness h;
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  // The parent holds two elements of the same name. The writer uses the first and leaves the
  // second alone. The old RecPath stays ahead of the new one, and a reader that goes through the
  // keys in order ends with the new value, because a later key overwrites an earlier one.
  root.append_child("RecordConfig").append_child("RecPath").text().set("old");
  root.append_child("RecordConfig").append_child("Spare");
  FileStorageInfo record = Existing();
  record.RecordDragEnable = false;
  // A negative size is written as it is, with no range check on the way out.
  record.RecMaxSize = -5;
  record.PicNameFormat = 2;
  h.facade.SetConfig(record);
  EXPECT_EQ(h.facade.PacketXmlDoc(root), 0);
  EXPECT_EQ(XmlText(root),
            "RecordConfig: RecPath=old RecPath=" + recordDir +
                " RecMaxSize=-5 RecordNameFormat=0 RecordDragEnable=0 RecordDragTime=12"
                " RecordSegTime=12 RecordSegDevice=6 RecordSegOnvifDevice=3 Path=" +
                pictureDir + " Format=1 PicNameFormat=2\n"
                "RecordConfig: Spare=\n");
  EXPECT_EQ(Describe(Lines(log)),
            Describe({{4, kXmlWriter, "filePath[" + recordDir + "] exist."},
                      {4, kXmlWriter, "filePicPath[" + pictureDir + "] exist."}}));

  pugi::xml_document fresh;
  pugi::xml_node bare = fresh.append_child("Root");
  // The current record still holds both existing directories, so this second write only has to
  // create the missing element, and exactly one of it.
  h.facade.PacketXmlDoc(bare);
  EXPECT_EQ(std::string(bare.first_child().name()), "RecordConfig");
  EXPECT_EQ(std::distance(bare.children().begin(), bare.children().end()), 1);
}

Json::Value ParseJson(const std::string& text) { return ParseJsonText(text); }

// Reads every group of `text` as the store does.
FileStorageInfo ReadJson(const std::string& text, FileStorageInfo record = FileStorageInfo()) {
  const Json::Value root = ParseJson(text);
  // Group names are passed on unfiltered, so it is up to ReadJsonGroup to ignore those of other
  // sections. The record came in by value, and the caller's copy stays as it was.
  for (const std::string& name : root.getMemberNames()) {
    FileStorageConfigManager::ReadJsonGroup(name.c_str(), JsonGroup(root, name.c_str()), record);
  }
  return record;
}

// Reading looks at the text alone and writing at the disk. Here a path that looks like a file,
// holds a NUL or is no text at all becomes empty; the next write would then put the fallback in
// its place.
TEST(FileStorageSection, JsonReaderKeepsOnlyDirectoryLikePaths) {
  const struct {
    const char* json;  // the value of RecPath and of Path
    std::string path;
  } cases[] = {
      {R"("D:\\Record\\rec.mp4")", ""},
      {R"("/data/rec/clip.avi")", ""},
      {R"("/data/rec/")", "/data/rec/"},
      {R"("D:\\Record\\")", "D:\\Record\\"},
      {R"("/data/v1.2/rec")", "/data/v1.2/rec"},
      {R"("")", ""},
      {R"(["/data/rec"])", ""},
      {R"({"p": "/data/rec"})", ""},
      {"null", ""},
      {R"("/data/rec\u0000")", ""},
      {R"("/data/rec\u0000/../etc")", ""},
  };
  for (const auto& c : cases) {
    // The same value goes into both keys. For the row "null" the text is {"RecordConfig":
    // {"RecPath": null, "Path": null}}.
    const FileStorageInfo r = ReadJson(std::string(R"({"RecordConfig": {"RecPath": )") + c.json +
                                       R"(, "Path": )" + c.json + "}}");
    EXPECT_EQ(r.strRecPath, c.path) << c.json;
    EXPECT_EQ(r.strPath, c.path) << c.json;
  }
}

TEST(FileStorageSection, JsonReaderConversions) {
  // Each key carries a value of an awkward kind: 5 for a flag gives true, the list [1] gives 0,
  // true for a number gives 1, and 2.9 is cut to 2.
  FileStorageInfo r = ReadJson(R"({"RecordConfig": {"RecordDragEnable": 5, "RecordSegTime": -4,
      "RecordDragTime": "30", "Format": [1], "RecordSegDevice": true, "PicNameFormat": 2.9}})");
  EXPECT_TRUE(r.RecordDragEnable);
  EXPECT_EQ(r.RecordSegTime, -4) << "no range check";
  EXPECT_EQ(r.RecordDragTime, 0) << "a text where a number is expected reads as absent";
  EXPECT_EQ(r.Format, 0);
  EXPECT_EQ(r.RecordSegDevice, 1);
  EXPECT_EQ(r.PicNameFormat, 2);
  EXPECT_EQ(r.RecMaxSize, 0) << "a present group without the key reads 0, not the default";
  EXPECT_EQ(r.RecordSegOnvifDevice, 0);
  EXPECT_EQ(r.strRecPath, "");

  EXPECT_FALSE(ReadJson(R"({"RecordConfig": {"RecordDragEnable": 0}})").RecordDragEnable);
  // The built-in default of this flag is true, so false proves that an absent key was read as 0
  // and not skipped.
  EXPECT_FALSE(ReadJson(R"({"RecordConfig": {}})").RecordDragEnable);
  EXPECT_FALSE(ReadJson(R"({"RecordConfig": 7})").RecordDragEnable)
      << "a group that is not an object reads as an empty one";
}

TEST(FileStorageSection, JsonReaderLeavesTheRecordWithoutItsGroup) {
  // The counterpart to the test above: a present but empty group sets its fields to 0, an absent
  // one leaves all of them. A document without the section therefore does not wipe the record.
  FileStorageInfo filled;
  filled.RecMaxSize = 77;
  filled.strRecPath = "/rec";
  filled.strPath = "/pic";
  filled.RecordDragEnable = false;
  filled.PicNameFormat = 4;
  // The key names RecMaxSize, RecPath and Format do occur here, but under other groups, and must
  // not be picked up from there.
  const FileStorageInfo r = ReadJson(
      R"({"BaseSettingInfo": {"RecMaxSize": 1, "RecPath": "/other"}, "VideoInfo": {"Format": 3}})",
      filled);
  EXPECT_EQ(r.RecMaxSize, 77);
  EXPECT_EQ(r.strRecPath, "/rec");
  EXPECT_EQ(r.strPath, "/pic");
  EXPECT_FALSE(r.RecordDragEnable);
  EXPECT_EQ(r.PicNameFormat, 4);
  // Format and RecordSegDevice were not set in `filled`, so 1 and 6 are their built-in defaults.
  EXPECT_EQ(r.Format, 1);
  EXPECT_EQ(r.RecordSegDevice, 6);
}

TEST(FileStorageSection, XmlReaderKnowsKeysByName) {
  FileStorageInfo r;
  // The result says whether the key belongs to the section, not whether its text was usable: "abc"
  // returns true and stores 0.
  EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey("RecMaxSize", "abc", r));
  EXPECT_EQ(r.RecMaxSize, 0);
  EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey("RecordSegTime", " 42", r));
  EXPECT_EQ(r.RecordSegTime, 42);
  EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey("RecordDragEnable", "0", r));
  EXPECT_FALSE(r.RecordDragEnable);
  EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey("RecordDragEnable", "3", r));
  EXPECT_TRUE(r.RecordDragEnable);
  EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey("RecPath", "D:\\Record\\", r));
  EXPECT_EQ(r.strRecPath, "D:\\Record\\");
  EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey("RecPath", "D:\\Record\\a.mp4", r));
  EXPECT_EQ(r.strRecPath, "") << "the later element wins, and it looks like a file";
  EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey("Path", "/pic", r));
  EXPECT_EQ(r.strPath, "/pic");
  EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey("Path", "", r));
  EXPECT_EQ(r.strPath, "");
  // Refused are a key in other letter case, the name of the C++ member instead of the document's
  // key, and the name of the group itself. The comparison is exact, and a refused key leaves the
  // record untouched.
  EXPECT_FALSE(FileStorageConfigManager::ReadXmlKey("recpath", "/x", r));
  EXPECT_FALSE(FileStorageConfigManager::ReadXmlKey("strRecPath", "/x", r));
  EXPECT_FALSE(FileStorageConfigManager::ReadXmlKey("RecordConfig", "", r));
  EXPECT_EQ(r.strRecPath, "");
  EXPECT_EQ(r.Format, 1) << "absent elements leave their fields";
}

// Which members of two records are equal, one flag per member of the record
// the section exposes.
std::vector<bool> EqualMembers(const FileStorageInfo& a, const FileStorageInfo& b) {
  // The position in this list is what the key table test counts by, so a new member of the record
  // needs an entry here to be covered.
  return {a.RecMaxSize == b.RecMaxSize,
          a.strRecPath == b.strRecPath,
          a.RecordNameFormat == b.RecordNameFormat,
          a.RecordDragEnable == b.RecordDragEnable,
          a.RecordDragTime == b.RecordDragTime,
          a.RecordSegTime == b.RecordSegTime,
          a.RecordSegDevice == b.RecordSegDevice,
          a.RecordSegOnvifDevice == b.RecordSegOnvifDevice,
          a.Format == b.Format,
          a.strPath == b.strPath,
          a.PicNameFormat == b.PicNameFormat};
}

// Every member is written and read back by the key table; leaving out any one
// key of the group (which reads as 0) loses exactly one member, and each key a
// member of its own: the table covers every member once.
TEST_F(FileStorageDirs, KeyTableCoversEveryFieldOnce) {
  // No member may hold 0, false or an empty text here: a key left out reads as exactly that, and
  // its loss would go unnoticed. This is why the flag is true and Format is 1.
  FileStorageInfo record = Existing();
  record.RecMaxSize = 4096;
  record.RecordNameFormat = 2;
  record.RecordDragEnable = true;
  record.RecordDragTime = 5;
  record.RecordSegTime = 30;
  record.RecordSegDevice = 1;
  record.RecordSegOnvifDevice = 8;
  record.Format = 1;
  record.PicNameFormat = 3;
  // Used only for its length, the number of members compared, which is 11.
  const std::vector<bool> none(EqualMembers(record, record).size(), false);

  Json::Value doc;
  FileStorageConfigManager::PacketJsonValue(doc, record);
  ASSERT_EQ(doc.getMemberNames(), std::vector<std::string>{"RecordConfig"});
  const Json::Value& group = doc["RecordConfig"];
  // The group was written into an empty document, so its size is the number of distinct keys. Two
  // rows with the same key would make it smaller than the table.
  EXPECT_EQ(group.size(), FileStorageConfigManager::Keys().count);
  EXPECT_EQ(group.size(), none.size());
  EXPECT_EQ(EqualMembers(ReadJson(doc.toStyledString()), record),
            std::vector<bool>(none.size(), true));

  std::vector<int> lostBy(none.size(), 0);
  for (const KeyField<FileStorageInfo>& row : FileStorageConfigManager::Keys()) {
    EXPECT_STREQ(row.group, "RecordConfig") << row.key;
    ASSERT_TRUE(group.isMember(row.key)) << row.key;
    // A full copy for each row, so that exactly one key is missing at a time.
    Json::Value without = doc;
    without["RecordConfig"].removeMember(row.key);
    const std::vector<bool> kept = EqualMembers(ReadJson(without.toStyledString()), record);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), false), 1) << row.key;
    // Without "RecPath", for example, strRecPath comes back empty, kept[1] is false and lostBy[1]
    // goes up by one.
    for (std::size_t i = 0; i < kept.size(); ++i) lostBy[i] += kept[i] ? 0 : 1;
  }
  // A count of 0 would mean that no key carries the member, and 2 that two keys share it.
  EXPECT_EQ(lostBy, std::vector<int>(none.size(), 1));
}

TEST_F(FileStorageDirs, WrittenRecordReadsBack) {
  // Each value differs from its built-in default, including the false and the 0 that the previous
  // test has to avoid. A field that was not read back would show its default.
  FileStorageInfo record = Existing();
  record.RecMaxSize = 4096;
  record.RecordNameFormat = 2;
  record.RecordDragEnable = false;
  record.RecordDragTime = 5;
  record.RecordSegTime = 30;
  record.RecordSegDevice = 1;
  record.RecordSegOnvifDevice = 8;
  record.Format = 0;
  record.PicNameFormat = 3;
  Json::Value doc;
  FileStorageConfigManager::PacketJsonValue(doc, record);
  const FileStorageInfo back = ReadJson(doc.toStyledString(), FileStorageInfo());
  EXPECT_EQ(back.strRecPath, recordDir);
  EXPECT_EQ(back.strPath, pictureDir);
  EXPECT_EQ(back.RecMaxSize, 4096);
  EXPECT_EQ(back.RecordNameFormat, 2);
  EXPECT_FALSE(back.RecordDragEnable);
  EXPECT_EQ(back.RecordDragTime, 5);
  EXPECT_EQ(back.RecordSegTime, 30);
  EXPECT_EQ(back.RecordSegDevice, 1);
  EXPECT_EQ(back.RecordSegOnvifDevice, 8);
  EXPECT_EQ(back.Format, 0);
  EXPECT_EQ(back.PicNameFormat, 3);

  Harness h;
  // The XML writer is called without a record, so the values have to become the current record
  // first.
  h.facade.SetConfig(record);
  pugi::xml_document xml;
  pugi::xml_node root = xml.append_child("Root");
  h.facade.PacketXmlDoc(root);
  FileStorageInfo fromXml;
  for (pugi::xml_node key : root.child("RecordConfig").children()) {
    // Each element that the writer produced must be known to the reader, so a key renamed on one
    // side only fails here by name.
    EXPECT_TRUE(FileStorageConfigManager::ReadXmlKey(key.name(), key.child_value(), fromXml))
        << key.name();
  }
  EXPECT_EQ(fromXml.strRecPath, recordDir);
  EXPECT_EQ(fromXml.RecMaxSize, 4096);
  EXPECT_FALSE(fromXml.RecordDragEnable);
  EXPECT_EQ(fromXml.RecordSegOnvifDevice, 8);
  EXPECT_EQ(fromXml.PicNameFormat, 3);
}

}  // namespace
