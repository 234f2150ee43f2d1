// The reading of libpq's verbose message for a failed connection attempt:
// the server's codes, which decide whether a change feed keeps trying, and
// the message as people read it, without the codes and location lines.
#include <PostgresConnectFailure.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ConnectFailureInput.h"

namespace {

using LocalDBLogical::PostgresConnectFailure;

// Each row goes through Read once, and its codes, its verdict and its cleaned text are compared.
// Lasting needs just one lasting code among those read: the two-host row holds 57P03, which
// passes, and 28000, which does not, and expects true. With no code at all the expected verdict is
// false, so an unanswered connection counts as passing.
TEST(PostgresConnectFailure, ReadsTheCodesAndTellsALastingRefusalFromAPassingOne) {
  struct Case {
    const char* what;
    const char* message;
    // In the order the message gives them, one for each host that refused; empty when nothing in
    // the text qualifies as a code.
    std::vector<std::string> codes;
    bool lasting;
    // The message less each code with its colon and space, the LOCATION lines and the final
    // newline. So "FATAL:  28P01: password" becomes "FATAL:  password", with the two spaces kept,
    // while libpq's tab-indented hint stays.
    const char* reason;
  };
  // The last rows are near misses: a code after a single space, one cut to four characters and an
  // empty message must yield no code and come back unchanged.
  const std::vector<Case> cases = {
      {"password refused",
       "connection to server on socket \"/s/.s.PGSQL.5432\" failed: FATAL:  28P01: password "
       "authentication failed for user \"op\"\nLOCATION:  auth_failed, auth.c:334\n",
       {"28P01"},
       true,
       "connection to server on socket \"/s/.s.PGSQL.5432\" failed: FATAL:  password "
       "authentication failed for user \"op\""},
      {"no such database", "failed: FATAL:  3D000: database \"x\" does not exist\n", {"3D000"},
       true, "failed: FATAL:  database \"x\" does not exist"},
      {"no privilege to connect", "failed: FATAL:  42501: permission denied for database \"x\"",
       {"42501"}, true, "failed: FATAL:  permission denied for database \"x\""},
      {"starting up", "failed: FATAL:  57P03: the database system is starting up\n", {"57P03"},
       false, "failed: FATAL:  the database system is starting up"},
      {"too many connections", "failed: FATAL:  53300: too many connections for role \"op\"",
       {"53300"}, false, "failed: FATAL:  too many connections for role \"op\""},
      {"no server answered",
       "connection to server on socket \"/s/.s.PGSQL.5432\" failed: No such file or directory\n"
       "\tIs the server running locally and accepting connections on that socket?\n",
       {},
       false,
       "connection to server on socket \"/s/.s.PGSQL.5432\" failed: No such file or directory\n"
       "\tIs the server running locally and accepting connections on that socket?"},
      {"two hosts, one refusing for good",
       "at \"a\" failed: FATAL:  57P03: starting up\nLOCATION:  x.c:1\n"
       "at \"b\" failed: FATAL:  28000: no pg_hba.conf entry\nLOCATION:  y.c:2\n",
       {"57P03", "28000"},
       true,
       "at \"a\" failed: FATAL:  starting up\nat \"b\" failed: FATAL:  no pg_hba.conf entry"},
      {"a code-like text without the severity's two spaces", "failed: 28P01: not a code",
       {}, false, "failed: 28P01: not a code"},
      {"a cut-off code", "failed: FATAL:  28P0", {}, false, "failed: FATAL:  28P0"},
      {"empty", "", {}, false, ""},
  };
  for (const Case& test : cases) {
    // Names the row in a failure's output; the expectations below don't stop the loop, so several
    // rows may fail in one run.
    SCOPED_TRACE(test.what);
    const PostgresConnectFailure failure = PostgresConnectFailure::Read(test.message);
    EXPECT_EQ(failure.sqlStates, test.codes);
    EXPECT_EQ(failure.Lasting(), test.lasting);
    EXPECT_EQ(failure.reason, test.reason);
  }
}

// What a run says of a server without a free connection quotes the
// server's own words, whichever slot ran out.
TEST(PostgresConnectFailure, KeepsTheServersWordsAfterEachCode) {
  const PostgresConnectFailure full = PostgresConnectFailure::Read(
      "connection to server on socket \"/s/.s.PGSQL.5432\" failed: FATAL:  53300: sorry, too "
      "many clients already\nLOCATION:  InitProcess, proc.c:361\n");
  EXPECT_EQ(full.serverMessages, std::vector<std::string>{"sorry, too many clients already"});
  // With two hosts the words come in the hosts' order, without the "at ... failed: FATAL:" before
  // them.
  const PostgresConnectFailure two = PostgresConnectFailure::Read(
      "at \"a\" failed: FATAL:  53300: remaining connection slots are reserved for "
      "non-replication superuser connections\nat \"b\" failed: FATAL:  57P03: starting up\n");
  // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
  // between the two strings.
  EXPECT_EQ(two.serverMessages,
            (std::vector<std::string>{
                "remaining connection slots are reserved for non-replication superuser connections",
                "starting up"}));
  // The words here are the client's own, with no code before them, so none count as the server's.
  EXPECT_TRUE(PostgresConnectFailure::Read("failed: No such file or directory\n")
                  .serverMessages.empty());
}

TEST(PostgresConnectFailure, TheFuzzTargetsCheckHoldsForItsSeeds) {
  std::size_t replayed = 0;
  for (const char* folder : {"/seeds/connect-failures", "/regressions/ConnectFailureFuzzer"}) {
    const std::filesystem::path path = std::string(LC_FUZZ_DIR) + folder;
    // A folder that is absent is skipped, as directory_iterator would throw on it; the count at
    // the end still demands one input from either folder.
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      SCOPED_TRACE(entry.path().string());
      // Binary mode hands the check the file's exact bytes, line endings included.
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      // An empty file sets the fail bit on text, yet str() still gives an empty string, so that
      // input is replayed too.
      text << in.rdbuf();
      fuzz_inputs::ConnectFailure(text.str());
      ++replayed;
    }
  }
  // Without this, a wrong LC_FUZZ_DIR or empty folders would let the test pass having checked
  // nothing.
  EXPECT_GT(replayed, 0u);
}

}  // namespace
