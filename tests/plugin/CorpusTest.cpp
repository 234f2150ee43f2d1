// Texts written by others, as stored documents and as default configurations:
// each is answered by the rules and none ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>

#include "support/FolderFiles.h"
#include "support/PluginHost.h"
#include "support/SharedCorpus.h"

namespace {

// Runs each file of the shared corpus through one plugin host, first as the stored document and
// then as a default text given for import. A separate JsonCpp parse of the same text decides which
// answers are expected. The host is not rebuilt between files, so each text also meets whatever
// state the earlier ones left behind.
std::vector<boost::filesystem::path> CorpusFiles() { return FilesIn(SharedCorpusFolder()); }

// JsonCpp reports a syntax error by returning false but throws on nesting beyond its stack limit;
// both count as a refusal here.
bool JsonCppAccepts(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  try {
    return Json::parseFromStream(builder, in, &root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

TEST(Corpus, EveryFileAsAStoredDocumentAndAsADefaultText) {
  LC_NEED_SHARED_CORPUS();
  const auto files = CorpusFiles();
  ASSERT_FALSE(files.empty()) << SharedCorpusFolder();
  PluginHost host;
  host.WriteFile("AlarmTypeInfo.xml", SampleAlarmTypeFile());
  std::int64_t version = 1;
  for (const auto& file : files) {
    const std::string text = ReadAll(file);
    const std::string name = file.filename().string();
    const bool json = JsonCppAccepts(text);

    host.Stored() = text;
    const std::int32_t loaded = host.service->LoadLocalConfig(true);
    if (text.empty()) {
      EXPECT_EQ(loaded, 0) << name;
    } else {
      EXPECT_EQ(loaded, json ? 1 : 0) << name;
    }
    host.service->LoadConfigInfoToJson();
    EXPECT_EQ(host.service->SaveLocalConfig(), 1) << name;
    EXPECT_TRUE(host.StoredJson().isObject()) << name;

    // The save above has rewritten the stored document, so the raw text is put back for the export
    // to read.
    host.Stored() = text;
    const std::string exported = host.service->LoadConfigInfoToJson();
    if (json) {
      EXPECT_FALSE(exported.empty()) << name;
    }

    // The first file is imported as version 2, the next as 3, so no import repeats an earlier
    // version.
    const std::int32_t imported = host.service->SetDefualtLocalConfigInfos(text, ++version, false);
    EXPECT_EQ(imported, json ? 0 : -1) << name;
    host.RunUi();
  }
}

}  // namespace
