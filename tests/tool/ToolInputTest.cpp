// Documents handed to the tool (load, import-default) and written by it
// (export, dump): read as the plugin reads them, refused with the parser's
// position before anything is stored when the plugin would not take them,
// and standard input or output wherever "-" stands for the file.
#include <filesystem>

#include "tool/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

// Each test starts with settings that differ from the defaults and hands the tool a document. An
// accepted one is checked by reading a field back, a refused one by comparing the stored text with
// the copy taken in SetUp.
class ToolInput : public ToolFixture {
 protected:
  // The user has settings of their own that a refused input must not touch.
  void SetUp() override {
    // 9 is not the default of 4, so settings that were reset to the defaults show up just as
    // replaced ones do.
    const ToolResult result = Tool({"set", "Video.PreviewWndSplitNum=9"});
    ASSERT_EQ(result.status, 0) << Describe(result);
    before = StoredText();
  }

  // The user's document as the workstation read it before the test's own runs; after a refusal
  // StoredText must still give the same bytes.
  std::string before;
};

// The UTF-8 form of the byte-order mark, three bytes in front of the text proper.
const std::string kBom = "\xEF\xBB\xBF";

// Neither a byte-order mark nor leading white space may hide the form of a text, and tags inside a
// JSON string must not make it XML. The cases run on the same database, so each has its own number
// of panes (16, 25, 36): a value left by the case before cannot pass for the new one.
TEST_F(ToolInput, LoadReadsATextInTheFormThePluginReadsItIn) {
  const struct {
    const char* what;
    std::string text;
    const char* form;
    const char* panes;
  } cases[] = {
      {"XML after a byte-order mark and white space",
       kBom + " \r\n\t<RealMonitorInfo><PreviewWndSplitNum>16</PreviewWndSplitNum></RealMonitorInfo>",
       "(XML)", "16\n"},
      {"JSON whose strings hold markup",
       "{\"RealMonitorInfo\": {\"PreviewWndSplitNum\": 25}, \"Note\": {\"Text\": \"<b>x</b>\"}}",
       "(JSON)", "25\n"},
      {"JSON after a byte-order mark", kBom + "{\"RealMonitorInfo\": {\"PreviewWndSplitNum\": 36}}",
       "(JSON)", "36\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Tool({"load", scratch.Write("document", c.text)});
    ASSERT_EQ(result.status, 0) << c.what << "\n" << Describe(result);
    EXPECT_NE(result.out.find(c.form), std::string::npos) << c.what << "\n" << result.out;
    EXPECT_EQ(Get("Video.PreviewWndSplitNum"), c.panes) << c.what;
    // Whatever form was loaded, XML included, what is stored in the end parses as a JSON object.
    EXPECT_TRUE(StoredDocument().isObject()) << c.what;
  }
}

TEST_F(ToolInput, ATextThePluginWouldNotReadIsRefusedWithWhereItFails) {
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"text before the first tag",
       "exported by v1\n<RealMonitorInfo><PreviewWndSplitNum>16</PreviewWndSplitNum>"
       "</RealMonitorInfo>",
       ": line 1, column 1: Syntax error"},
      {"a missing colon", "{\n  \"RealMonitorInfo\": {},\n  \"TvWall\" 2\n}",
       ": line 3, column 12: Missing ':' after object member name"},
      {"an array", "[{\"RealMonitorInfo\": {}}]", ": a JSON array, not an object"},
      {"a number", "5", ": a JSON number, not an object"},
      {"null", "null", ": a JSON null, not an object"},
      {"an empty file", "", ": line 1, column 1: Syntax error"},
      {"XML that is not well-formed", "<RealMonitorInfo><PreviewWndSplitNum>16</RealMonitorInfo>",
       ": line 1, column 1: Syntax error"},
      {"nesting past the parser's limit",
       "{\"a\":\n" + std::string(1100, '[') + std::string(1100, ']') + "}",
       ": line 2, column 999: nested deeper than the JSON parser's limit of 1000 levels"},
  };
  for (const auto& c : cases) {
    const std::string file = scratch.Write("document.txt", c.text);
    const ToolResult result = Tool({"load", file});
    EXPECT_EQ(result.status, 1) << c.what << "\n" << Describe(result);
    // Path and message are searched for as one text, so the position must directly follow the name
    // of the file it belongs to.
    EXPECT_NE(result.err.find(file + c.message), std::string::npos) << c.what << "\n"
                                                                    << Describe(result);
    EXPECT_NE(result.err.find("nothing was stored"), std::string::npos) << Describe(result);
    // stackLimit is the JSON library's own name for its nesting limit; a user should get the
    // tool's wording instead.
    EXPECT_EQ(result.err.find("stackLimit"), std::string::npos) << "no bare parser text";
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(StoredText(), before) << c.what << ": the user's settings were replaced";
  }
}

// The default configuration has to be a JSON object, and a refusal must leave the user's own
// settings alone. In the last case eleven characters stand before the first bracket, so the 999th
// is at column 11 + 999 = 1010, where the nesting reaches level 1000.
TEST_F(ToolInput, ADefaultConfigurationThatIsNoJsonObjectIsRefusedAndChangesNothing) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"[]", ": a JSON array, not an object"},
      {"5", ": a JSON number, not an object"},
      {"null", ": a JSON null, not an object"},
      {"\"x\"", ": a JSON string, not an object"},
      {"{ not json", ": line 1, column 3: Missing '}' or object member name"},
      {"{\"TvWall\": " + std::string(1000, '[') + "1" + std::string(1000, ']') + "}",
       ": line 1, column 1010: nested deeper than the JSON parser's limit of 1000 levels"},
  };
  for (const auto& c : cases) {
    const std::string file = scratch.Write("defaults.json", c.text);
    // The document must be refused in the same way with and without --check, so the option cannot
    // let a bad one through.
    for (const bool check : {false, true}) {
      std::vector<std::string> command = {"import-default", file, "--version", "7"};
      if (check) command.push_back("--check");
      const ToolResult result = Tool(command);
      // Only the first 20 characters label a failure, as the nested case is over two thousand
      // long.
      EXPECT_EQ(result.status, 1) << c.text.substr(0, 20) << "\n" << Describe(result);
      EXPECT_NE(result.err.find(file + c.message), std::string::npos) << Describe(result);
      EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << Describe(result);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(StoredText(), before);
    }
  }
}

// The second value of each ToolLaunch is the file that the run gets as its standard input.
// Messages then say standard input where a path would stand.
TEST_F(ToolInput, ADashStandsForStandardInputAndOutput) {
  const std::string document =
      scratch.Write("document.json", "{\"RealMonitorInfo\": {\"PreviewWndSplitNum\": 16}}");
  ToolResult result = Tool({"load", "-"}, ToolLaunch{{}, document, "", false, 0, ""});
  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_NE(result.out.find("loaded 'standard input' (JSON)"), std::string::npos) << result.out;
  EXPECT_EQ(Get("Video.PreviewWndSplitNum"), "16\n");

  const std::string defaults = scratch.Write("defaults.json", "{\"TvWall\": {\"StayTime\": 77}}");
  result = Tool({"import-default", "-", "--version", "4", "--check"},
                ToolLaunch{{}, defaults, "", false, 0, ""});
  ASSERT_EQ(result.status, 0) << Describe(result);
  // The user never set this field, so get gives the 77 of the imported defaults and not a value of
  // the user's own.
  EXPECT_EQ(Get("TvWall.StayTime"), "77\n");

  // A lone "<" is neither form; the refusal must still give line and column although there is no
  // file to name.
  result = Tool({"load", "-"}, ToolLaunch{{}, scratch.Write("bad", "<"), "", false, 0, ""});
  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_NE(result.err.find("standard input: line 1, column 1"), std::string::npos)
      << Describe(result);

  const ToolResult dumped = Tool({"dump", "-"});
  ASSERT_EQ(dumped.status, 0) << Describe(dumped);
  // Compared inside EXPECT_TRUE, so a failure does not print two whole documents.
  EXPECT_TRUE(dumped.out == StoredText());
  const ToolResult exported = Tool({"export", "-"});
  ASSERT_EQ(exported.status, 0) << Describe(exported);
  // For export the dash means the same as naming no file at all, so both runs must print the same
  // text.
  EXPECT_EQ(exported.out, Tool({"export"}).out);
  EXPECT_FALSE(fs::exists(io + "/-")) << "no file named '-'";
}

}  // namespace
