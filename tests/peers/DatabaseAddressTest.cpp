#include <DatabaseAddress.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DatabaseAddressInput.h"

namespace {

using LocalDBLogical::DatabaseAddress;
using Form = DatabaseAddress::Form;

// A text is a file, a URI, or neither: the forms a connection string takes
// when it goes wrong are neither, since their messages as a file's name
// would show the password in them.
TEST(DatabaseAddress, TellsFilesAndUrisFromTextsThatAreNeither) {
  const struct {
    const char* text;
    Form form;
  } cases[] = {
      {"/var/lib/localconfig.db", Form::SqlitePath},
      {"settings.db", Form::SqlitePath},
      {"./postgres.db", Form::SqlitePath},
      {"./user=op", Form::SqlitePath},
      {"./lc:S3cret@x", Form::SqlitePath},
      {"data/a:b/c@d.db", Form::SqlitePath},
      {"postgresql://lc:S3cret@db/site", Form::PostgresUri},
      {"postgres://lc@db:5433/site?sslmode=require", Form::PostgresUri},
      {"postgresql:///?service=site", Form::PostgresUri},
      {"postgresql://lc:p%40ss@db/site", Form::PostgresUri},
      {"postgresql:lc:S3cret@x", Form::Neither},
      {"postgresql:/lc:S3cret@db/site", Form::Neither},
      {"POSTGRESQL://lc:S3cret@db/site", Form::Neither},
      {"Postgres://lc:S3cret@db/site", Form::Neither},
      {"postgres.db", Form::Neither},
      {"mysql://lc:S3cret@db/site", Form::Neither},
      {"./x://y", Form::Neither},
      {" postgresql://lc:S3cret@/site", Form::Neither},
      {"postgresql://lc:S3cret@/site\n", Form::Neither},
      {"settings.db ", Form::Neither},
      {"x password=S3cret", Form::Neither},
      {"host=db dbname=site", Form::Neither},
      {"a.db\tsslmode = require", Form::Neither},
      {"lc:S3cret@x", Form::Neither},
      {"lc:S3cret@x/site.db", Form::Neither},
      {"postgresql://lc:S3c@ret@db/site", Form::Neither},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(DatabaseAddress::Classify(c.text, &why), c.form) << c.text;
    if (c.form == Form::Neither) {
      EXPECT_NE(why, "") << c.text;
      EXPECT_EQ(why.find("S3c"), std::string::npos) << c.text << ": " << why;
    }
  }
}

TEST(DatabaseAddress, FindsEveryPasswordOfAUriAndNoneElsewhere) {
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {"postgresql://lc:S3cret@db/site", "postgresql://lc:****@db/site"},
      {"postgresql://lc:S3c@ret@db/site", "postgresql://lc:****@db/site"},
      {"postgresql://lc@db/site?password=S3cret&sslmode=require",
       "postgresql://lc@db/site?password=****&sslmode=require"},
      {"postgresql://lc:a@h?password=b", "postgresql://lc:****@h?password=****"},
      {"postgresql://lc:a@h?password=b@c", "postgresql://lc:****"},
      {"postgresql://lc@db/site", "postgresql://lc@db/site"},
      {"lc:S3cret@x", "lc:S3cret@x"},
      {"x?password=S3cret", "x?password=S3cret"},
  };
  for (const auto& c : cases) EXPECT_EQ(DatabaseAddress::Masked(c.text), c.masked) << c.text;
}

TEST(DatabaseAddress, TheFuzzTargetsChecksHoldForItsSeeds) {
  std::size_t replayed = 0;
  for (const char* folder :
       {"/seeds/database-addresses", "/regressions/DatabaseAddressFuzzer"}) {
    const std::filesystem::path path = std::string(LC_FUZZ_DIR) + folder;
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_TRUE(DatabaseAddressInput::Check(text.str())) << entry.path();
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
