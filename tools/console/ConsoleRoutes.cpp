/*
 * Answers each API request by running the tool as a child process and handing on its output, or,
 * for /api/events, by streaming from a live feed. A handler takes the key from the path or the
 * change from the body, builds the argument list, runs it, and answers the tool's JSON or a status
 * made from how the run ended. Changes to settings and policy are followed by a fresh read, so
 * that the answer holds the state as it is now. The handlers share the ConsoleContext: its
 * stopping flag ends runs and streams, and each stream must give its count in openStreams back
 * exactly once.
 */
#include "ConsoleRoutes.h"

#include <fcntl.h>
#include <httplib.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RequestBodies.h"

namespace {

using httplib::Request;
using httplib::Response;

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

void AnswerJson(Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "application/json");
}

// The tool's own JSON answer.
Json::Value ParsedOutput(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  // The exception ends as a 500 in the server's handler. Only output that goes inside a larger
  // answer is parsed; Pass hands the rest on unread.
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    throw std::runtime_error("the tool's answer is not JSON: " + errors);
  }
  return value;
}

// Splits at '\n' without an extra entry for a final one: "a\nb\n" gives "a" and "b", while
// "a\n\nb" keeps the empty line in the middle. Empty text gives an empty array, not null.
Json::Value Lines(const std::string& text) {
  Json::Value lines(Json::arrayValue);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.append(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The callback tells ToolChild that the server is ending, and kRunSeconds bounds the run;
// FailureStatus answers these two cases with 503 and 504.
ToolChild::Ended Run(ConsoleContext& context, const std::vector<std::string>& arguments,
                     const std::string& input = std::string()) {
  return ToolChild::Run(context.program, arguments, input,
                        std::chrono::seconds(ConsoleRoutes::kRunSeconds),
                        [&] { return context.stopping.load(); });
}

ToolChild::Ended Read(ConsoleContext& context, const std::vector<std::string>& arguments) {
  return ToolChild::Read(context.program, arguments,
                         std::chrono::seconds(ConsoleRoutes::kRunSeconds),
                         [&] { return context.stopping.load(); });
}

// The status of a run that failed: the tool's refusal (1) is the request's
// fault as the tool judged it, a usage error (2) a malformed request.
int FailureStatus(const ToolChild::Ended& ended) {
  // The deadline and the stop are tested before the exit status, since a run that was cut short
  // says nothing about the request.
  if (ended.deadlinePassed) return 504;
  if (ended.stopped) return 503;
  // Status 1 covers every refusal, so a conflict is told apart by the tool's message alone: other
  // wording there would turn the 409 into a 422.
  if (ended.status == 1) {
    // set --expect's refusal: the value changed meanwhile.
    if (ended.err.find(" was changed meanwhile: it is now ") != std::string::npos) return 409;
    return 422;
  }
  if (ended.status == 2) return 400;
  return 500;
}

// Answers the run's JSON as it is, or its failure.
void Pass(const ToolChild::Ended& ended, Response& response) {
  if (ended.status != 0) {
    ConsoleRoutes::Refuse(response, FailureStatus(ended), ended.Message());
    return;
  }
  AnswerJson(response, 200, ended.out);
}

// The user and server of a path /api/users/USER/SERVER/..., from the
// request as sent, so that a name may hold an encoded '/'.
struct UserKey {
  std::string user;
  std::string server;
};
// Splits the target before decoding it, so "/api/users/a%2Fb/s1/settings" gives the five parts
// api, users, a%2Fb, s1 and settings, and the user is "a/b". A sixth part, even the empty one
// after a trailing slash, makes the answer false. The last part is not looked at, as the route's
// pattern has matched it already.
bool KeyOf(const Request& request, UserKey& key) {
  std::string path = request.target.substr(0, request.target.find('?'));
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() != 5 || parts[0] != "api" || parts[1] != "users") return false;
  key.user = ConsoleRoutes::PercentDecoded(parts[2]);
  key.server = ConsoleRoutes::PercentDecoded(parts[3]);
  // A program argument ends at its first NUL, so a name that holds one would reach the tool
  // shortened, as the name of someone else.
  return !key.user.empty() && !key.server.empty() && key.user.find('\0') == std::string::npos &&
         key.server.find('\0') == std::string::npos;
}

// Puts the key in front of the subcommand. Name and option share one argument, so a user called
// "-x" stays a value and is not read as an option.
std::vector<std::string> ForKey(const UserKey& key, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--user=" + key.user, "--server=" + key.server});
  return arguments;
}

// The routes' answers. Each one that takes a key refuses a path that names
// none with 404, as an address that names nothing.
#define LC_KEY_OR_404(key)                                  \
  UserKey key;                                              \
  if (!KeyOf(request, key)) {                               \
    ConsoleRoutes::Refuse(response, 404, "no such user");   \
    return;                                                 \
  }

void Users(ConsoleContext& context, const Request&, Response& response) {
  Pass(Read(context, {"users", "--json"}), response);
}

void Settings(ConsoleContext& context, const Request& request, Response& response) {
  LC_KEY_OR_404(key);
  Pass(Read(context, ForKey(key, {"list", "--json"})), response);
}

// Sends all changes in one run. A field f that goes from 1 to 2, with the old value given, becomes
// "set --expect=f=1 -- f=2" behind the key; without an expected value the --expect argument is
// left out.
void ChangeSettings(ConsoleContext& context, const Request& request, Response& response) {
  LC_KEY_OR_404(key);
  const std::vector<RequestBodies::SettingChange> changes =
      RequestBodies::SettingChanges(request.body);
  std::vector<std::string> arguments = {"set"};
  for (const auto& change : changes) {
    if (change.hasExpected) arguments.push_back("--expect=" + change.field + "=" + change.expected);
  }
  // Ends the options, so that a field name with leading dashes is not taken for one.
  arguments.push_back("--");
  for (const auto& change : changes) arguments.push_back(change.field + "=" + change.value);
  const ToolChild::Ended set = Run(context, ForKey(key, arguments));
  const int status = set.status == 0 ? 200 : FailureStatus(set);
  // A conflict goes on to the read below, so that the 409 carries the current settings beside the
  // error and the page needs no second request to show them.
  if (status != 200 && status != 409) {
    ConsoleRoutes::Refuse(response, status, set.Message());
    return;
  }
  Json::Value answer(Json::objectValue);
  if (status == 200) {
    answer["lines"] = Lines(set.out);
  } else {
    answer["error"] = set.Message();
  }
  const ToolChild::Ended list = Read(context, ForKey(key, {"list", "--json"}));
  if (list.status != 0) {
    ConsoleRoutes::Refuse(response, FailureStatus(list), list.Message());
    return;
  }
  answer["settings"] = ParsedOutput(list.out);
  AnswerJson(response, status, Compact(answer));
}

void History(ConsoleContext& context, const Request& request, Response& response) {
  LC_KEY_OR_404(key);
  Pass(Read(context, ForKey(key, {"history", "--json"})), response);
}

void Diff(ConsoleContext& context, const Request& request, Response& response) {
  LC_KEY_OR_404(key);
  std::vector<std::string> arguments = {"diff", "--json", "--"};
  const bool from = request.has_param("from");
  const bool to = request.has_param("to");
  // The tool gets revisions by position, so a lone 'to' would stand in the first place and be
  // taken for 'from'.
  if (to && !from) {
    ConsoleRoutes::Refuse(response, 400, "diff takes 'to' only with 'from'");
    return;
  }
  // The order of the names fixes the order of the arguments: from=3 and to=5 give "diff --json --
  // 3 5" whichever comes first in the query.
  for (const char* name : {"from", "to"}) {
    if (!request.has_param(name)) continue;
    const std::string value = request.get_param_value(name);
    // Digits alone pass, so a sign, a space or an empty value is refused here. Whether such a
    // revision exists is left to the tool.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
      ConsoleRoutes::Refuse(response, 400,
                            std::string("'") + name + "' is not a revision number: '" + value + "'");
      return;
    }
    arguments.push_back(value);
  }
  Pass(Read(context, ForKey(key, arguments)), response);
}

// For runs that print plain text: their lines are wrapped in a JSON object, where Pass expects
// output that is JSON already.
void AnswerLines(const ToolChild::Ended& ended, Response& response) {
  if (ended.status != 0) {
    ConsoleRoutes::Refuse(response, FailureStatus(ended), ended.Message());
    return;
  }
  Json::Value answer(Json::objectValue);
  answer["lines"] = Lines(ended.out);
  AnswerJson(response, 200, Compact(answer));
}

void Restore(ConsoleContext& context, const Request& request, Response& response) {
  LC_KEY_OR_404(key);
  const std::int64_t revision = RequestBodies::Revision(request.body);
  AnswerLines(Run(context, ForKey(key, {"restore", "--", std::to_string(revision)})), response);
}

void Policy(ConsoleContext& context, const Request&, Response& response) {
  Pass(Read(context, {"policy", "--json"}), response);
}

// Locks are stored in one run and unlocks in a second, and an empty list skips its run. A failed
// set ends the request before any unlock is tried; nothing takes the set back when the unset
// fails. The output of both runs gathers in `lines`.
void ChangePolicy(ConsoleContext& context, const Request& request, Response& response) {
  const RequestBodies::PolicyChange change = RequestBodies::Policy(request.body);
  std::string lines;
  if (!change.lock.empty()) {
    std::vector<std::string> arguments = {"policy", "set", "--"};
    for (const auto& lock : change.lock) arguments.push_back(lock.first + "=" + lock.second);
    const ToolChild::Ended set = Run(context, arguments);
    if (set.status != 0) {
      ConsoleRoutes::Refuse(response, FailureStatus(set), set.Message());
      return;
    }
    lines += set.out;
  }
  if (!change.unlock.empty()) {
    std::vector<std::string> arguments = {"policy", "unset", "--"};
    arguments.insert(arguments.end(), change.unlock.begin(), change.unlock.end());
    const ToolChild::Ended unset = Run(context, arguments);
    if (unset.status != 0) {
      // The locks asked for first are stored all the same: the answer says so.
      Json::Value answer(Json::objectValue);
      answer["error"] = unset.Message();
      answer["lines"] = Lines(lines);
      AnswerJson(response, FailureStatus(unset), Compact(answer));
      return;
    }
    lines += unset.out;
  }
  // Read even when both lists were empty, so that the answer names the locks as they stand now.
  const ToolChild::Ended policy = Read(context, {"policy", "--json"});
  if (policy.status != 0) {
    ConsoleRoutes::Refuse(response, FailureStatus(policy), policy.Message());
    return;
  }
  Json::Value answer(Json::objectValue);
  answer["lines"] = Lines(lines);
  answer["locks"] = ParsedOutput(policy.out)["locks"];
  AnswerJson(response, 200, Compact(answer));
}

void CheckDefaults(ConsoleContext& context, const Request& request, Response& response) {
  const RequestBodies::Document document = RequestBodies::DocumentOf(request.body, false);
  // The "-" makes the tool read the document from standard input, so no file is needed here,
  // unlike in ImportDefaults.
  const ToolChild::Ended check = Run(context, {"check", "--json", "--", "-"}, document.text);
  // Findings end the run with 1 and are the answer all the same.
  if (check.status == 1 && !check.out.empty()) {
    AnswerJson(response, 200, check.out);
    return;
  }
  // Takes a run without findings, and also one that ended with 1 but printed nothing: that is a
  // refusal, not a list of findings.
  Pass(check, response);
}

// A file of the document for a run that takes a file, not standard input;
// removed with its folder when the answer is done.
class DocumentFile {
 public:
  explicit DocumentFile(const std::string& text) {
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both mean /tmp. mkdtemp writes the folder's real name over the
    // X's, so the pattern must be a writable string; the folder it makes is open to its owner
    // only.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/localconfig-console.XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
      throw std::runtime_error("cannot make a folder for the document: " +
                               std::string(std::strerror(errno)));
    }
    m_folder = pattern;
    m_path = m_folder + "/defaults.json";
    // O_CLOEXEC keeps the descriptor out of children that other threads start meanwhile, and
    // O_EXCL fails rather than write into a file that is already there.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // One write may take only part of the text: `done` moves on by what was taken and the loop
    // goes round again. An interrupted call is repeated, while an error or a count of 0 ends the
    // loop as failed.
    for (std::size_t done = 0; written && done < text.size();) {
      const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      written = wrote > 0;
      if (written) done += static_cast<std::size_t>(wrote);
    }
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
      // The reason is taken before Remove, whose calls may overwrite errno. Remove is called by
      // hand because an object whose constructor throws gets no destructor call.
      const std::string reason = std::strerror(errno);
      Remove();
      throw std::runtime_error("cannot write the document: " + reason);
    }
  }
  ~DocumentFile() { Remove(); }
  const std::string& Path() const { return m_path; }

 private:
  // The file has to go first, since rmdir takes only an empty folder.
  void Remove() {
    ::unlink(m_path.c_str());
    ::rmdir(m_folder.c_str());
  }
  std::string m_folder;
  std::string m_path;
};

void ImportDefaults(ConsoleContext& context, const Request& request, Response& response) {
  const RequestBodies::Document document = RequestBodies::DocumentOf(request.body, true);
  // Has to outlive the run, which is given only its path; the file goes when this function returns
  // or throws.
  const DocumentFile file(document.text);
  AnswerLines(Run(context, {"import-default", "--all-users",
                            "--version=" + std::to_string(document.version), "--", file.Path()}),
              response);
}

// An event of the stream: its name, then its data a line each.
std::string EventText(const LiveFeeds::Event& event) {
  std::string text = "event: " + event.name + "\n";
  std::size_t start = 0;
  const std::string& data = event.data;
  // The data "a\nb" becomes two "data: " lines. Empty data still gets one, through start == 0,
  // because a browser drops an event that has no data line; later empty lines are left out.
  do {
    std::size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    if (end > start || start == 0) text += "data: " + data.substr(start, end - start) + "\n";
    start = end + 1;
  } while (start < data.size());
  return text + "\n";
}

void Events(ConsoleContext& context, const Request& request, Response& response) {
  // Either parameter asks for a settings feed, and then both must have a value; a request with
  // neither watches the users.
  const bool settings = request.has_param("user") || request.has_param("server");
  std::shared_ptr<LiveFeeds::Watch> watch;
  if (settings) {
    const std::string user = request.get_param_value("user");
    const std::string server = request.get_param_value("server");
    if (user.empty() || server.empty() || user.find('\0') != std::string::npos ||
        server.find('\0') != std::string::npos) {
      ConsoleRoutes::Refuse(response, 400, "the events of a user's settings need 'user' and 'server'");
      return;
    }
    watch = context.feeds.WatchSettings(user, server);
  } else {
    watch = context.feeds.WatchUsers();
  }
  if (!watch) {
    ConsoleRoutes::Refuse(response, 503, "the console is ending");
    return;
  }
  // A proxy in front passes each event on at once.
  response.set_header("X-Accel-Buffering", "no");
  // Events returns before the stream is written, and the provider is called again for each piece,
  // so the time of the last write and the watch live on in shared pointers.
  auto lastWrite = std::make_shared<std::chrono::steady_clock::time_point>(
      std::chrono::steady_clock::now());
  const std::atomic<bool>& stopping = context.stopping;
  std::atomic<int>& openStreams = context.openStreams;
  // Raised only after the last refusal above: a count that no stream gives back would hold up the
  // server's end until its time limit.
  ++openStreams;
  // Shared by all copies of the release function, so that the exchange lets only the first call
  // lower the count.
  auto released = std::make_shared<std::atomic<bool>>(false);
  response.set_chunked_content_provider(
      "text/event-stream", [watch, lastWrite, &stopping](std::size_t, httplib::DataSink& sink) {
        // Woken every 100 ms at least, so that an ending server is noticed.
        LiveFeeds::Event event;
        bool closed = false;
        std::string text;
        if (stopping.load()) {
          sink.done();
          return true;
        }
        if (watch->Next(event, 100, closed)) {
          text = EventText(event);
        } else if (closed) {
          sink.done();
          return true;
        } else if (std::chrono::steady_clock::now() - *lastWrite > std::chrono::seconds(15)) {
          // A line that starts with a colon is a comment to an event stream's reader. Sent after
          // more than 15 seconds without a write, it keeps a quiet connection in use and shows
          // when the browser has gone.
          text = ": still here\n\n";
        }
        // True with nothing written keeps the stream open, and the library calls the provider
        // again.
        if (text.empty()) return true;
        *lastWrite = std::chrono::steady_clock::now();
        return sink.write(text.data(), text.size());
      },
      [&openStreams, released](bool) {
        if (!released->exchange(true)) --openStreams;
      });
}

#undef LC_KEY_OR_404

// The ".+" spans slashes, because the pattern sees the decoded path, where the user "a/b" has one
// of its own. It therefore also matches paths with too many parts, which KeyOf then answers with
// 404.
const Route kRoutes[] = {
    {"GET", "/api/users", Users},
    {"GET", "/api/users/.+/settings", Settings},
    {"PUT", "/api/users/.+/settings", ChangeSettings},
    {"GET", "/api/users/.+/history", History},
    {"GET", "/api/users/.+/diff", Diff},
    {"POST", "/api/users/.+/restore", Restore},
    {"GET", "/api/policy", Policy},
    {"PUT", "/api/policy", ChangePolicy},
    {"POST", "/api/defaults/check", CheckDefaults},
    {"POST", "/api/defaults/import", ImportDefaults},
    {"GET", "/api/events", Events},
};

}  // namespace

const Route* ConsoleRoutes::begin() { return std::begin(kRoutes); }
const Route* ConsoleRoutes::end() { return std::end(kRoutes); }

void ConsoleRoutes::Refuse(httplib::Response& response, int status, const std::string& message) {
  Json::Value answer(Json::objectValue);
  answer["error"] = message;
  AnswerJson(response, status, Compact(answer));
}

// Decodes in one pass, so "%2F" becomes "/" but "%252F" becomes "%2F". A cut-off "%2" or a "%zz"
// is copied as it stands; the digit tests must come before stoi, which throws on text that is no
// number.
std::string ConsoleRoutes::PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}
