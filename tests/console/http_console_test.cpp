// The console over HTTP on a SQLite store: the line it prints, who it lets
// in and what it refuses (before a body is read), the files it serves and
// never leaves the pages folder for, the API's answers as the tool's runs
// give them, and its end on SIGTERM with every child ended.
#include <sys/prctl.h>

#include <algorithm>

#include <json/json.h>

#include "console/ConsoleFixture.h"

namespace {

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
  return value;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

using ConsoleTest = ConsoleFixture;

TEST_F(ConsoleTest, PrintsOneLineWithThePortChosenAndANewTokenEachStart) {
  ASSERT_TRUE(Start()) << line << Stderr();
  EXPECT_TRUE(std::regex_match(
      line, std::regex("console at http://127\\.0\\.0\\.1:[1-9][0-9]*/\\?token=[0-9a-f]{32}\n")))
      << line;
  EXPECT_EQ(Stderr(), "");
  const std::string first = token;
  EXPECT_EQ(Stop(), 0);
  ASSERT_TRUE(Start()) << line;
  EXPECT_NE(token, first);
}

TEST_F(ConsoleTest, TakesTheTokenFromTheFirstLineOfTheTokenFile) {
  const std::string file = scratch.Write("token", "a-token-of-the-site\nsecond line\n");
  ASSERT_TRUE(Start({}, {"--listen", "127.0.0.1:0", "--token-file", file})) << Stderr();
  EXPECT_EQ(token, "a-token-of-the-site");
  EXPECT_EQ(Send("GET", "/api/nothing").status, 404);
  EXPECT_EQ(Send("GET", "/api/nothing", {{"Authorization", "Bearer a-token-of-the"}}).status, 401);
}

TEST_F(ConsoleTest, WarnsOffLoopbackThatItsTrafficIsNotEncrypted) {
  ASSERT_TRUE(Start({}, {"--listen", "0.0.0.0:0"})) << Stderr();
  EXPECT_EQ(Stderr(),
            "localconfig: the console listens on 0.0.0.0, not on loopback: its traffic, the "
            "token included, is not encrypted; put a TLS proxy in front of it\n");
}

TEST_F(ConsoleTest, RefusesToStartWithWhatItCannotTake) {
  for (const char* listen : {"localhost:80", "127.0.0.1", "127.0.0.1:65536", "[::1:80", ":80"}) {
    EXPECT_FALSE(Start({}, {"--listen", listen})) << listen;
    EXPECT_EQ(Stop(), 2) << listen;
    EXPECT_NE(Stderr().find("--listen takes ADDR:PORT"), std::string::npos) << Stderr();
  }
  EXPECT_FALSE(Start({"--user", "alice"}));
  EXPECT_EQ(Stop(), 2);
  EXPECT_NE(Stderr().find("serve answers for every user and server; it takes no --user"),
            std::string::npos)
      << Stderr();
  const std::string empty = scratch.Write("empty-token", "\n");
  for (const std::string& file : {scratch.File("no-such-token"), empty}) {
    EXPECT_FALSE(Start({}, {"--listen", "127.0.0.1:0", "--token-file", file}));
    EXPECT_EQ(Stop(), 1);
    EXPECT_NE(Stderr().find("'" + file + "'"), std::string::npos) << Stderr();
  }
}

TEST_F(ConsoleTest, LetsInOnlyTheTokenAndSaysNothingElseWithout) {
  ASSERT_TRUE(Start()) << Stderr();
  struct Case {
    const char* what;
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"no token", {{"Authorization", ""}}, 401},
      {"a wrong bearer token", {{"Authorization", "Bearer 0123456789abcdef0123456789abcdef"}}, 401},
      {"the token with another scheme", {{"Authorization", "Basic " + token}}, 401},
      {"a wrong cookie", {{"Authorization", ""}, {"Cookie", "localconfig_token=nope"}}, 401},
      {"the bearer token", {{"Authorization", "bearer " + token}}, 404},
      {"the cookie",
       {{"Authorization", ""}, {"Cookie", "other=1; localconfig_token=" + token + "; x=2"}},
       404},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Send("GET", "/api/nothing", c.headers);
    EXPECT_EQ(answer.status, c.status) << c.what;
    if (c.status == 401) {
      EXPECT_EQ(answer.body, "") << c.what;
      EXPECT_EQ(answer.Header("www-authenticate"), "") << c.what;
    }
  }
  // A wrong token in the address is no way in either.
  EXPECT_EQ(Send("GET", "/?token=" + std::string(32, '0'), {{"Authorization", ""}}).status, 401);
}

TEST_F(ConsoleTest, TradesTheTokenInTheAddressForACookieAndTheSameAddressWithout) {
  ASSERT_TRUE(Start()) << Stderr();
  const HttpAnswer answer =
      Send("GET", "/user.html?user=a%20b&token=" + token + "&server=s", {{"Authorization", ""}});
  EXPECT_EQ(answer.status, 303);
  EXPECT_EQ(answer.Header("location"), "/user.html?user=a%20b&server=s");
  EXPECT_EQ(answer.Header("set-cookie"),
            "localconfig_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(Send("GET", "/?token=" + token, {{"Authorization", ""}}).Header("location"), "/");
  // Only a GET takes it there.
  EXPECT_EQ(Send("POST", "/api/defaults/check?token=" + token, {{"Authorization", ""}}).status,
            401);
}

TEST_F(ConsoleTest, TakesAChangeOnlyFromItsOwnOriginsAndBeforeReadingItsBody) {
  const std::string proxy = "https://console.example.org";
  ASSERT_TRUE(Start({}, {"--listen", "127.0.0.1:0", "--origin", proxy + "/"})) << Stderr();
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  const std::string local = "http://localhost:" + std::to_string(port);
  struct Case {
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", own + ".evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Referer", "http://evil.example/user.html"}}, 403},
      {{}, 403},
      {{{"Origin", "http://evil.example"}, {"Referer", own + "/"}}, 403},
      {{{"Origin", own}}, 400},
      {{{"Origin", local}}, 400},
      {{{"Origin", "HTTPS://Console.Example.org:443"}}, 400},
      {{{"Referer", own + "/policy.html?x=1"}}, 400},
  };
  for (const Case& c : cases) {
    auto headers = c.headers;
    const HttpAnswer answer = Send("POST", "/api/defaults/check", headers, "{");
    EXPECT_EQ(answer.status, c.status) << (headers.empty() ? "none" : headers.begin()->second);
    if (c.status == 403) {
      EXPECT_FALSE(Parsed(answer.body)["error"].asString().empty()) << answer.body;
    }
  }
  // Refused on its head alone: a body announced and never sent is not
  // waited for.
  HttpConnection connection(port);
  connection.Send("PUT /api/policy HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                  "\r\nOrigin: http://evil.example\r\nContent-Length: 500\r\n\r\n");
  EXPECT_EQ(ParseAnswer(connection.ReadAll(std::chrono::seconds(3))).status, 403);
  // Nor does any other method pass.
  EXPECT_EQ(Send("PATCH", "/api/policy", {{"Origin", own}}).status, 405);
  EXPECT_EQ(Send("OPTIONS", "/api/policy").status, 405);
}

TEST_F(ConsoleTest, RefusesABodyOverOneMebibyte) {
  ASSERT_TRUE(Start()) << Stderr();
  const std::string body = "{\"document\":\"" + std::string(1024 * 1024, 'x') + "\"}";
  EXPECT_EQ(Change("POST", "/api/defaults/check", body).status, 413);
}

TEST_F(ConsoleTest, SaysWhatIsWrongWithABodyThatIsNotTheJsonOfItsRoute) {
  ASSERT_TRUE(Start()) << Stderr();
  const struct {
    const char* method;
    const char* target;
    const char* body;
    const char* message;
  } cases[] = {
      {"PUT", "/api/users/alice/localhost/settings", "{\"changes\":[",
       "the request body is not valid JSON: "},
      {"PUT", "/api/users/alice/localhost/settings", "[1]",
       "the request body is not valid JSON: not an object"},
      {"PUT", "/api/users/alice/localhost/settings", "{}", "the request body has no \"changes\""},
      {"PUT", "/api/users/alice/localhost/settings",
       "{\"changes\":[{\"field\":\"Video.X=1\",\"value\":\"2\"}]}", "is not a field name"},
      {"PUT", "/api/users/alice/localhost/settings",
       "{\"changes\":[{\"field\":\"Video.X\",\"value\":\"a\\u0000b\"}]}", "NUL"},
      {"POST", "/api/users/alice/localhost/restore", "{\"revision\":0}",
       "\"revision\" is not a whole number from 1"},
      {"PUT", "/api/policy", "{\"lock\":[],\"unlock\":[]}", "no \"lock\" or \"unlock\""},
      {"POST", "/api/defaults/check", "{\"text\":\"{}\"}", "no \"document\""},
      {"POST", "/api/defaults/import", "{\"document\":\"{}\"}", "no \"version\""},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = Change(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, 400) << c.body;
    EXPECT_EQ(answer.Header("content-type"), "application/json");
    EXPECT_NE(Parsed(answer.body)["error"].asString().find(c.message), std::string::npos)
        << answer.body;
  }
}

TEST_F(ConsoleTest, ServesNoPathThatLeavesItsPagesFolder) {
  ASSERT_TRUE(Start()) << Stderr();
  for (const char* target :
       {"/../etc/passwd", "/%2e%2e/etc/passwd", "/%2E%2E/%2E%2E/etc/passwd", "/%2F../etc/passwd",
        "/..%2Fetc%2Fpasswd", "//etc/passwd", "/%2Fetc%2Fpasswd", "/./index.html",
        "/a/../index.html", "/..\\etc\\passwd", "/nothing-here.html"}) {
    const HttpAnswer answer = Send("GET", target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body.find("root:"), std::string::npos) << target;
  }
}

TEST_F(ConsoleTest, ServesThePagesOfItsFolder) {
  const std::string index = std::string(LC_CONSOLE_PAGES) + "/index.html";
  if (!std::ifstream(index)) GTEST_SKIP() << "no pages in " << LC_CONSOLE_PAGES;
  ASSERT_TRUE(Start()) << Stderr();
  const HttpAnswer answer = Send("GET", "/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(answer.body, ReadFile(index));
  EXPECT_EQ(Send("GET", "/index.html").body, answer.body);
  const HttpAnswer head = Send("HEAD", "/index.html");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(ConsoleTest, MarksEveryAnswerNotToBeCachedSniffedOrScripted) {
  ASSERT_TRUE(Start()) << Stderr();
  for (const HttpAnswer& answer : {Send("GET", "/api/nothing"), Send("GET", "/nothing.js")}) {
    EXPECT_EQ(answer.Header("cache-control"), "no-store");
    EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(answer.Header("content-security-policy"), "default-src 'self'");
  }
}

TEST_F(ConsoleTest, AnswersARefusedRunWithTheToolsOwnMessage) {
  ASSERT_TRUE(Start()) << Stderr();
  HttpAnswer answer =
      Change("PUT", "/api/users/alice/localhost/settings",
             "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"four\"}]}");
  EXPECT_EQ(answer.status, 422) << answer.body;
  std::string message = Parsed(answer.body)["error"].asString();
  EXPECT_NE(message.find("Video.PreviewWndSplitNum"), std::string::npos) << message;
  EXPECT_EQ(message.find("localconfig: "), std::string::npos) << message;
  // A name that looks like an option stays a name.
  answer = Change("POST", "/api/users/--db=%2Ftmp%2Fx/localhost/restore", "{\"revision\":7}");
  EXPECT_EQ(answer.status, 422) << answer.body;
  message = Parsed(answer.body)["error"].asString();
  EXPECT_NE(message.find("--db=/tmp/x"), std::string::npos) << message;
}

TEST_F(ConsoleTest, AnswersTheToolsJsonAndTheChangesItMakes) {
  ASSERT_TRUE(Start()) << Stderr();
  const std::string settings = "/api/users/alice/localhost/settings";
  HttpAnswer answer = Change(
      "PUT", settings, "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"9\"}]}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(Parsed(answer.body)["lines"].isArray());
  EXPECT_EQ(Parsed(answer.body)["settings"]["user"].asString(), "alice");
  answer = Send("GET", "/api/users");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(Parsed(answer.body)["users"][0]["user"].asString(), "alice");
  // A value changed meanwhile: nothing is changed, and the settings now
  // come with the refusal.
  answer = Change("PUT", settings,
                  "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"16\","
                  "\"expected\":\"4\"}]}");
  EXPECT_EQ(answer.status, 409) << answer.body;
  EXPECT_EQ(Parsed(answer.body)["error"].asString(),
            "Video.PreviewWndSplitNum was changed meanwhile: it is now 9; nothing was changed");
  EXPECT_TRUE(Parsed(answer.body)["settings"].isObject());
}

TEST_F(ConsoleTest, KeepsThePolicyHistoryAndDefaultsRulesOfTheTool) {
  ASSERT_TRUE(Start()) << Stderr();
  const std::string settings = "/api/users/alice/localhost/settings";
  const std::string split = "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"";
  ASSERT_EQ(Change("PUT", settings, split + "9\"}]}").status, 200);
  ASSERT_EQ(Change("PUT", settings, split + "16\"}]}").status, 200);

  HttpAnswer answer = Send("GET", "/api/users/alice/localhost/history");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json::Value revisions = Parsed(answer.body)["revisions"];
  ASSERT_GE(revisions.size(), 2u) << answer.body;
  const std::string newest = revisions[0]["revision"].asString();
  const std::string before = revisions[1]["revision"].asString();
  answer = Send("GET", "/api/users/alice/localhost/diff?from=" + before + "&to=" + newest);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(Parsed(answer.body)["changes"][0]["new"].asString(), "16") << answer.body;
  EXPECT_EQ(Send("GET", "/api/users/alice/localhost/diff?to=2").status, 400);
  answer = Change("POST", "/api/users/alice/localhost/restore", "{\"revision\":" + before + "}");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(Parsed(answer.body)["lines"].isArray());

  // A lock refuses the user's change with the tool's words; unlocked, the
  // change goes through again.
  answer = Change("PUT", "/api/policy",
                  "{\"lock\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"4\"}]}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(Parsed(answer.body)["locks"][0]["field"].asString(), "Video.PreviewWndSplitNum");
  answer = Change("PUT", settings, split + "25\"}]}");
  EXPECT_EQ(answer.status, 422) << answer.body;
  EXPECT_NE(Send("GET", "/api/policy").body.find("Video.PreviewWndSplitNum"), std::string::npos);
  answer = Change("PUT", "/api/policy", "{\"unlock\":[\"Video.PreviewWndSplitNum\"]}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(Parsed(answer.body)["locks"].size(), 0u) << answer.body;
  EXPECT_EQ(Change("PUT", settings, split + "25\"}]}").status, 200);

  // check's findings are the answer, whatever its exit status.
  answer = Change("POST", "/api/defaults/check",
                  "{\"document\":\"{\\\"Video\\\":{\\\"NoSuchKey\\\":1}}\"}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(Parsed(answer.body)["findings"].isArray()) << answer.body;
  EXPECT_GE(Parsed(answer.body)["findings"].size(), 1u) << answer.body;
}

TEST_F(ConsoleTest, StreamsTheSettingsOfAKeyAsOtherRunsChangeThem) {
  ASSERT_TRUE(Start()) << Stderr();
  const std::string settings = "/api/users/alice/localhost/settings";
  ASSERT_EQ(Change("PUT", settings,
                   "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"9\"}]}")
                .status,
            200);
  HttpConnection stream(port);
  stream.Send("GET /api/events?user=alice&server=localhost HTTP/1.1\r\nHost: x\r\n"
              "Authorization: Bearer " + token + "\r\n\r\n");
  std::string text;
  const auto until = [&](const std::string& wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
      text += stream.ReadAll(std::chrono::milliseconds(200));
    }
    return text.find(wanted) != std::string::npos;
  };
  ASSERT_TRUE(until("\"ready\":true")) << text;
  EXPECT_NE(text.find("event: settings\n"), std::string::npos) << text;
  ASSERT_EQ(Change("PUT", settings,
                   "{\"changes\":[{\"field\":\"Video.PreviewWndSplitNum\",\"value\":\"16\"}]}")
                .status,
            200);
  EXPECT_TRUE(until("\"changed\":[\"Video.PreviewWndSplitNum\"]")) << text;
}

TEST_F(ConsoleTest, EndsOnSigtermWithinItsDeadlineWithEveryChildAndStreamEnded) {
  ASSERT_TRUE(Start()) << Stderr();
  HttpConnection users(port);
  users.Send("GET /api/events HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n");
  HttpConnection settings(port);
  settings.Send("GET /api/events?user=alice&server=localhost HTTP/1.1\r\nHost: x\r\n"
                "Authorization: Bearer " +
                token + "\r\n\r\n");
  const std::string head = users.ReadAll(std::chrono::milliseconds(700));
  EXPECT_EQ(ParseAnswer(head).status, 200) << head;
  EXPECT_EQ(ParseAnswer(head).Header("content-type"), "text/event-stream");
  const std::vector<pid_t> children = Children();
  EXPECT_FALSE(children.empty());
  // A child holds none of the server's sockets, which would keep a
  // client's connection open past the server's close.
  for (pid_t child : children) {
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    DIR* folder = ::opendir(fds.c_str());
    if (folder == nullptr) continue;
    while (dirent* entry = ::readdir(folder)) {
      char target[256] = {};
      const std::string path = fds + "/" + entry->d_name;
      if (::readlink(path.c_str(), target, sizeof target - 1) > 0) {
        EXPECT_NE(std::string(target).rfind("socket:", 0), 0u) << "child " << child << " holds " << target;
      }
    }
    ::closedir(folder);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Stop(), 0) << Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (pid_t child : children) {
    EXPECT_NE(::kill(child, 0), 0) << "child " << child << " is left";
  }
  // Each stream ends whole, with its last chunk: a browser takes a stream
  // cut short for a broken one.
  bool closed = false;
  EXPECT_TRUE(EndsWith(head + users.ReadAll(std::chrono::seconds(2), &closed), "\r\n0\r\n\r\n"));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(EndsWith(settings.ReadAll(std::chrono::seconds(2), &closed), "\r\n0\r\n\r\n"));
  EXPECT_TRUE(closed);
}

TEST_F(ConsoleTest, KilledOutrightLeavesNoRunOfTheToolBehind) {
  // The orphans come to this process, which reaps them, whatever the
  // machine's first process does with orphans.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ASSERT_TRUE(Start()) << Stderr();
  HttpConnection settings(port);
  settings.Send("GET /api/events?user=alice&server=localhost HTTP/1.1\r\nHost: x\r\n"
                "Authorization: Bearer " +
                token + "\r\n\r\n");
  EXPECT_EQ(ParseAnswer(settings.ReadAll(std::chrono::milliseconds(700))).status, 200);
  const std::vector<pid_t> children = Children();
  ASSERT_FALSE(children.empty());
  Kill();
  // The monitor that fed the stream would otherwise watch on for good.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<pid_t> left = children;
  while (!left.empty() && std::chrono::steady_clock::now() < end) {
    left.erase(std::remove_if(left.begin(), left.end(),
                              [](pid_t child) {
                                int status = 0;
                                return ::waitpid(child, &status, WNOHANG) == child;
                              }),
               left.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t child : left) {
    EXPECT_TRUE(false) << "child " << child << " is left";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

}  // namespace
