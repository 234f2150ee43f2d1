// The console's API: one table of routes, each a method, a path pattern
// and the function that answers it with a run of the tool (see ToolChild)
// or a live feed (see LiveFeeds). The server registers every route of the
// table and nothing else under /api/; README's API table describes the same.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "LiveFeeds.h"
#include "ToolChild.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// What every answer works with, owned by the server.
struct ConsoleContext {
  const ToolChild::Program& program;
  LiveFeeds& feeds;
  // Set when the server ends: every run and every event stream ends.
  const std::atomic<bool>& stopping;
  // The event streams whose answers are not complete yet: the server ends
  // them (each with its last chunk) before it stops serving, since the
  // library writes no last chunk for a stream it is still writing when it
  // stops, and a browser takes that for a broken stream.
  std::atomic<int>& openStreams;
};

struct Route {
  const char* method;   // "GET", "PUT", "POST"
  const char* pattern;  // a regular expression over the decoded path
  void (*answer)(ConsoleContext& context, const httplib::Request& request,
                 httplib::Response& response);
};

class ConsoleRoutes {
 public:
  // Every route, in the order they are tried.
  static const Route* begin();
  static const Route* end();
  // How long one run of the tool may take.
  static constexpr int kRunSeconds = 30;
  // An answer {"error": message} with `status`.
  static void Refuse(httplib::Response& response, int status, const std::string& message);
  // The percent-decoded text; '+' stays '+'. Invalid escapes stay as
  // they are.
  static std::string PercentDecoded(const std::string& text);
};
