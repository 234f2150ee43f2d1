// The answer that crosses the scratch process's boundary: every state and
// result comes back as it was sent, and an answer cut short (a plugin that
// crashed while the child wrote) is refused, never read as a shorter one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScratchAnswer.h"
#include "ToolError.h"

namespace {

// One sample for each way an answer is built, with content that is awkward to carry: bytes outside
// ASCII, quotes, line breaks, and lists that are empty. Both tests below walk this list, so a
// sample added here is checked for a faithful round trip and for refusal when cut.
std::vector<ScratchAnswer> Answers() {
  DocumentFields readable;
  readable.readable = true;
  readable.values = {{"Video.PlayMode", "2"}, {"General.Name", "\"caf\xc3\xa9\""}};
  return {
      ScratchAnswer::Findings({}),
      ScratchAnswer::Findings({{"Video.PlayMode", "read as 0"}, {"document", "line\nbreak"}}),
      ScratchAnswer::Documents({readable, DocumentFields()}),
      ScratchAnswer::Refusals({"FileStorage.strPath would be stored as '/x'"}),
      ScratchAnswer::Refusals({}),
      ScratchAnswer::Text("{\n   \"AlarmLink\" : {}\n}\n"),
      ScratchAnswer::Unreadable(),
      ScratchAnswer::Failed(ToolError::kUsage, "no such section 'x'"),
  };
}

// Compares field by field, so a failure names the field that changed. The sizes are asserted
// before the loops because the loops index both vectors by the sent size. A failed assertion
// leaves only this function, and the calling test goes on to the next sample.
void ExpectSame(const ScratchAnswer& sent, const ScratchAnswer& read) {
  EXPECT_EQ(read.state, sent.state);
  ASSERT_EQ(read.findings.size(), sent.findings.size());
  for (std::size_t i = 0; i < sent.findings.size(); ++i) {
    EXPECT_EQ(read.findings[i].place, sent.findings[i].place);
    EXPECT_EQ(read.findings[i].message, sent.findings[i].message);
  }
  EXPECT_EQ(read.refusals, sent.refusals);
  ASSERT_EQ(read.documents.size(), sent.documents.size());
  for (std::size_t i = 0; i < sent.documents.size(); ++i) {
    EXPECT_EQ(read.documents[i].readable, sent.documents[i].readable);
    EXPECT_EQ(read.documents[i].values, sent.documents[i].values);
  }
  EXPECT_EQ(read.text, sent.text);
  EXPECT_EQ(read.failureStatus, sent.failureStatus);
  EXPECT_EQ(read.failure, sent.failure);
}

TEST(ScratchAnswer, EveryAnswerComesBackAsSent) {
  for (const ScratchAnswer& sent : Answers()) {
    SCOPED_TRACE(sent.Encode());
    ExpectSame(sent, ScratchAnswer::Decode(sent.Encode()));
  }
  // The state follows from the list: no refusals means done, one or more means refused.
  EXPECT_EQ(ScratchAnswer::Refusals({}).state, ScratchAnswer::State::kDone);
  EXPECT_EQ(ScratchAnswer::Refusals({"x"}).state, ScratchAnswer::State::kRefused);
}

TEST(ScratchAnswer, AnAnswerCutShortOrMalformedIsRefused) {
  for (const ScratchAnswer& sent : Answers()) {
    const std::string text = sent.Encode();
    // Tries each proper prefix, from the empty text to one byte short of the whole. A text of 5
    // bytes is cut to lengths 0 to 4; the full length is left out because it must decode.
    for (std::size_t length = 0; length < text.size(); ++length) {
      EXPECT_THROW(ScratchAnswer::Decode(text.substr(0, length)), ToolError)
          << text.substr(0, length);
    }
  }
  for (const char* text : {"", "[]", "{}", "null", "{\"state\": \"done\"}",
                           "{\"state\": \"maybe\", \"findings\": [], \"refusals\": [], "
                           "\"documents\": [], \"failureStatus\": 0, \"failure\": \"\"}",
                           "{\"state\": \"done\", \"findings\": [[1, 2]], \"refusals\": [], "
                           "\"documents\": [], \"failureStatus\": 0, \"failure\": \"\"}"}) {
    EXPECT_THROW(ScratchAnswer::Decode(text), ToolError) << text;
  }
}

}  // namespace
