/*
 * Checks how log records reach a sink or a file, and how sprintf_x respects its buffer size. A
 * LogCapture receives records while it is in scope, so it is created before the Log call it
 * observes.
 */
#include <host/Host.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/LogCapture.h"

namespace {

TEST(PrintLog, SinkReceivesEveryFieldAndTheFormattedMessage) {
  LogCapture capture;
  // The first argument holds conversions of its own; a second formatting pass would read arguments
  // that were never given, and %n would write through one.
  PrintLog::instance()->Log("src/a/File", 42, "Ns::Class::Op", "", 4, "value[%s] is %d",
                            "100% %s %n", 7);
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file, "src/a/File");
  EXPECT_EQ(records[0].line, 42);
  EXPECT_EQ(records[0].function, "Ns::Class::Op");
  EXPECT_EQ(records[0].module, "");
  EXPECT_EQ(records[0].level, 4);
  EXPECT_EQ(records[0].message, "value[100% %s %n] is 7") << "data is never a format";
}

TEST(PrintLog, LongMessagesAreNotCut) {
  LogCapture capture;
  // Longer than 65536 bytes, so a 64 KiB buffer would cut it.
  const std::string big(70000, 'x');
  PrintLog::instance()->Log("f", 1, "g", "", 2, "%s", big.c_str());
  ASSERT_EQ(capture.Records().size(), 1u);
  EXPECT_EQ(capture.Records()[0].message, big);
}

TEST(PrintLog, EmptySinkRestoresTheDefaultLogFile) {
  char path[] = "/tmp/printlogXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  PrintLog::instance()->SetLogFile(path);
  {
    // The inner scope ends the capture before the next Log call, which must then reach the file.
    LogCapture capture;
    PrintLog::instance()->Log("f", 1, "g", "", 4, "%s", "to the sink");
  }
  PrintLog::instance()->Log("src/F", 9, "Op", "", 5, "to the %s", "file");
  PrintLog::instance()->SetLogFile("");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  EXPECT_EQ(text.str().find("to the sink"), std::string::npos);
  EXPECT_NE(text.str().find("to the file"), std::string::npos);
  EXPECT_NE(text.str().find("src/F:9"), std::string::npos);
}

TEST(SprintfX, BoundedAndAlwaysTerminated) {
  char buffer[8];
  // Filling with 'z' makes a missing terminator visible: 8 bytes hold seven digits and the null.
  std::fill(std::begin(buffer), std::end(buffer), 'z');
  sprintf_x(buffer, sizeof buffer, "%d", 1234567890);
  EXPECT_STREQ(buffer, "1234567");
  char exact[256] = {0};
  // The minimum int is written as a subtraction because 2147483648 doesn't fit an int; its text is
  // a sign and ten digits, 11 characters.
  EXPECT_EQ(sprintf_x(exact, 256, "%d", -2147483647 - 1), 11);
  EXPECT_STREQ(exact, "-2147483648");
  EXPECT_EQ(sprintf_x(exact, 0, "%d", 1), -1);
}

}  // namespace
