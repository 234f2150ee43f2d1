#include <PostgresTarget.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

using LocalDBLogical::PostgresTarget;

TEST(PostgresTarget, TellsAConnectionUriFromAFilePath) {
  for (const char* uri : {"postgresql://host/db", "postgres://u@h/db", "postgresql:///db"}) {
    EXPECT_TRUE(PostgresTarget::IsUri(uri)) << uri;
  }
  for (const char* path : {"/var/lib/localconfig.db", "postgresql:", "postgresql:/x",
                           "POSTGRESQL://host/db", "./postgres://x", "", "host=db dbname=x"}) {
    EXPECT_FALSE(PostgresTarget::IsUri(path)) << path;
  }
}

// The password is found where libpq finds it: after the first ":" of the
// user part, which ends at the first "@" before any "/", or in a password
// parameter.
TEST(PostgresTarget, MasksThePasswordWhereverTheUriHoldsOne) {
  const struct {
    const char* uri;
    const char* masked;
  } cases[] = {
      {"postgresql://op:secret@db.site/settings", "postgresql://op:****@db.site/settings"},
      {"postgres://op:p%40ss@db.site:5433/s?sslmode=require",
       "postgres://op:****@db.site:5433/s?sslmode=require"},
      {"postgresql://op:a:b:c@[::1]:5432/s", "postgresql://op:****@[::1]:5432/s"},
      {"postgresql://db.site/s?user=op&password=secret&sslmode=verify-full",
       "postgresql://db.site/s?user=op&password=****&sslmode=verify-full"},
      {"postgresql://db.site/s?pass%77ord=secret", "postgresql://db.site/s?pass%77ord=****"},
      {"postgresql://op:one@h/s?password=two", "postgresql://op:****@h/s?password=****"},
      {"postgresql://op@db.site/settings", "postgresql://op@db.site/settings"},
      {"postgresql://op:@db.site/settings", "postgresql://op:@db.site/settings"},
      {"postgresql:///settings?host=/run/pg&port=5433",
       "postgresql:///settings?host=/run/pg&port=5433"},
      // No "@" before the "/": "h:5432" is the host and port.
      {"postgresql://h:5432/db@x", "postgresql://h:5432/db@x"},
      {"postgresql://u:p%40ss@host/db", "postgresql://u:****@host/db"},
      {"postgresql://u:p%3Ass%25@host/db", "postgresql://u:****@host/db"},
      // libpq ends the user part at the first "@": a raw "@" of a password
      // would make the rest of it the host, which is hidden all the same.
      {"postgresql://u:p@ss@host/db", "postgresql://u:****@host/db"},
      // Without a "/" the user part runs on into the parameters.
      {"postgresql://h?password=a@b", "postgresql://h?password=****"},
      {"postgresql://u:pw@h?password=x", "postgresql://u:****@h?password=****"},
  };
  for (const auto& c : cases) EXPECT_EQ(PostgresTarget(c.uri).MaskedUri(), c.masked) << c.uri;
}

// libpq's own parse of the URI and of its masked form: the password it
// finds is gone, and nothing of it became part of another parameter (the
// host above all).
TEST(PostgresTarget, TheMaskedUriHoldsNoneOfThePasswordLibpqFinds) {
  const auto parse = [](const std::string& uri) {
    std::map<std::string, std::string> values;
    char* error = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error)) {
      for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (option->val) values[option->keyword] = option->val;
      }
      PQconninfoFree(options);
    }
    PQfreemem(error);
    return values;
  };
  for (const char* uri :
       {"postgresql://op:S3cret@db.site/settings", "postgresql://op:S3%40cr%3Aet@db.site:5433/s",
        "postgresql://op:S3:cr:et@[::1]:5432/s", "postgresql:///s?host=/run/pg&password=S3cret",
        "postgres://op:one@h/s?pass%77ord=S3cret", "postgresql://op:S3%2Fcret@h"}) {
    const PostgresTarget target(uri);
    ASSERT_EQ(target.Problem(), "") << uri;
    const auto original = parse(uri);
    const std::string password = original.at("password");
    const auto masked = parse(target.MaskedUri());
    EXPECT_EQ(masked.at("password"), "****") << target.MaskedUri();
    for (const auto& value : masked) {
      if (value.first == "password") continue;
      EXPECT_EQ(value.second, original.count(value.first) ? original.at(value.first) : "")
          << value.first << " of " << target.MaskedUri();
    }
    EXPECT_EQ(target.MaskedUri().find(password), std::string::npos) << target.MaskedUri();
    EXPECT_EQ(target.Scrub("password " + password + ".").find(password), std::string::npos);
  }
}

// A URI that libpq would not take is told why, in libpq's words scrubbed of
// the password; one where the password's raw "@" would become the host's,
// in the peer's.
TEST(PostgresTarget, SaysWhyLibpqWouldNotTakeAUriWithoutShowingItsPassword) {
  const struct {
    const char* uri;
    const char* reason;
  } cases[] = {
      {"postgresql://op:S3cret@[::1/db", "\"]\""},
      {"postgresql://op:S3c%zzret@h/db", "percent-encoded"},
      {"postgresql://op:S3cret@h/db?sslmode", "separator"},
      {"postgresql://op:S3cret@h/db?nosuch=1", "nosuch"},
      {"postgresql://op:S3c@ret@h/db", "%40"},
      {"postgresql://op:S3cret@h/db?password=S3c%00ret", "%00"},
  };
  for (const auto& c : cases) {
    const std::string problem = PostgresTarget(c.uri).Problem();
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.uri << ": " << problem;
    for (const char* secret : {"S3cret", "S3c%zzret", "S3c@ret", "S3c"}) {
      EXPECT_EQ(problem.find(secret), std::string::npos) << c.uri << ": " << problem;
    }
  }
  EXPECT_EQ(PostgresTarget("postgresql://op:S3cret@h:5432/db?sslmode=require").Problem(), "");
  EXPECT_EQ(PostgresTarget("postgresql:///?service=site").Problem(), "");
}

TEST(PostgresTarget, ScrubsThePasswordAsWrittenAndAsDecodedFromMessages) {
  const PostgresTarget target("postgresql://op:p%40ss%zzword@h/db?password=other-secret");
  const std::string message = target.Scrub(
      "invalid percent-encoded token: \"p%40ss%zzword\"; user p@ss%zzword; other-secret; "
      "postgresql://op:p%40ss%zzword@h/db");
  for (const char* secret : {"p%40ss", "p@ss", "other-secret", "zzword"}) {
    EXPECT_EQ(message.find(secret), std::string::npos) << secret << " in: " << message;
  }
  EXPECT_NE(message.find("postgresql://op:****@h/db"), std::string::npos) << message;
  EXPECT_EQ(PostgresTarget("postgresql://op@h/db").Scrub("op@h: refused"), "op@h: refused");
}

// Sets or removes environment variables for the life of the object.
class Environment {
 public:
  explicit Environment(const std::map<std::string, const char*>& variables) {
    for (const auto& variable : variables) {
      const char* old = std::getenv(variable.first.c_str());
      m_saved[variable.first] =
          old ? std::make_pair(true, std::string(old)) : std::make_pair(false, std::string());
      if (variable.second) {
        ::setenv(variable.first.c_str(), variable.second, 1);
      } else {
        ::unsetenv(variable.first.c_str());
      }
    }
  }
  ~Environment() {
    for (const auto& saved : m_saved) {
      if (saved.second.first) {
        ::setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
      } else {
        ::unsetenv(saved.first.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::pair<bool, std::string>> m_saved;
};

std::map<std::string, std::string> Parameters(const std::string& uri) {
  std::map<std::string, std::string> parameters;
  for (const auto& parameter : PostgresTarget(uri).ConnectionParameters()) {
    EXPECT_EQ(parameters.count(parameter.first), 0u) << parameter.first << " twice";
    parameters[parameter.first] = parameter.second;
  }
  return parameters;
}

// The peer's limits apply unless the URI or libpq's environment sets them:
// then theirs win. Server options are never added: the session's timeouts
// are set once connected, where the site set none, so that a setting of
// the site's role or database is not overridden and a pooler that refuses
// the "options" start-up parameter serves.
TEST(PostgresTarget, AddsItsLimitsWhereNeitherTheUriNorTheEnvironmentSetsThem) {
  const Environment clean(
      {{"PGCONNECT_TIMEOUT", nullptr}, {"PGCLIENTENCODING", nullptr}, {"PGOPTIONS", nullptr}});
  const auto defaults = Parameters("postgresql://h/db");
  EXPECT_EQ(defaults.at("dbname"), "postgresql://h/db");
  EXPECT_EQ(defaults.at("connect_timeout"), "10");
  EXPECT_EQ(defaults.at("keepalives"), "1");
  EXPECT_EQ(defaults.at("client_encoding"), "UTF8");

  const auto given = Parameters(
      "postgresql://h/db?connect_timeout=3&keepalives=0&options=-c%20search_path%3Dsite");
  EXPECT_EQ(given.count("connect_timeout"), 0u) << "the URI's own value stands";
  EXPECT_EQ(given.count("keepalives"), 0u);

  const Environment site(
      {{"PGCONNECT_TIMEOUT", "4"},
       {"PGCLIENTENCODING", "LATIN1"},
       {"PGOPTIONS", "-c statement_timeout=900 -c idle_in_transaction_session_timeout=5"}});
  const auto environment = Parameters("postgresql://h/db");
  EXPECT_EQ(environment.count("connect_timeout"), 0u);
  EXPECT_EQ(environment.count("client_encoding"), 0u);
  for (const auto* parameters : {&defaults, &given, &environment}) {
    EXPECT_EQ(parameters->count("options"), 0u)
        << "the URI's options or PGOPTIONS apply as they are";
  }
}

}  // namespace
