/*
 * Runs the web console from binding its socket until about a second after the stop signal. Serve
 * prepares the token, the tool's program data, the live feeds and the allowed origins, registers
 * the handlers, and listens on a second thread while its own polls the stop descriptor. A request
 * meets the access check first, then the API routes, then the 404 for other API addresses, and
 * last the pages folder. The handlers hold references to Serve's locals, so Serve must not return
 * while the listening thread still runs.
 */
#include "ConsoleServer.h"

#include <httplib.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ConsoleAccess.h"
#include "ConsoleRoutes.h"
#include "LiveFeeds.h"
#include "RequestBodies.h"
#include "ToolChild.h"

namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

// Compares the end of the name, in exact case: for "/srv/pages/app.js", 17 characters long, the
// three from position 14 on. Because of the nosniff header a browser will not run a script or
// apply a style sheet of the wrong type, so a new kind of page file needs an entry here.
const char* ContentType(const std::string& file) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"}, {".woff2", "font/woff2"},
  };
  for (const auto& known : kTypes) {
    const std::size_t length = std::strlen(known.extension);
    if (file.size() > length && file.compare(file.size() - length, length, known.extension) == 0) {
      return known.type;
    }
  }
  return "application/octet-stream";
}

// Resolves symbolic links and "..", and gives empty text when the path does not exist. realpath
// allocates its result, which is freed here after the copy.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  const std::string text = real;
  std::free(real);
  return text;
}

// A file of the pages folder for a GET outside /api/; 404 for any path that
// names no regular file inside it, symbolic links out included.
void AnswerFile(const std::string& folder, const Request& request, Response& response) {
  const std::string relative = ConsoleAccess::PageFile(request.path);
  const std::string real = relative.empty() || folder.empty() ? std::string()
                                                              : RealPath(folder + "/" + relative);
  struct stat status = {};
  // The slash belongs to the compared prefix: without it "/srv/pages-old/x" would count as inside
  // "/srv/pages". The test is made on the resolved path, since a link inside the folder may lead
  // out of it.
  if (real.empty() || real.compare(0, folder.size() + 1, folder + "/") != 0 ||
      ::stat(real.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    response.status = 404;
    return;
  }
  std::ifstream file(real, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  // Catches a file that could not be opened. An empty file sets the fail bit of `content` only, so
  // it is still answered with 200 and an empty body.
  if (!file) {
    response.status = 404;
    return;
  }
  response.status = 200;
  response.set_content(content.str(), ContentType(real));
}

}  // namespace

// Gives 0 after a stop, 1 when it cannot listen and 2 for a bad --listen. Exceptions from the
// token functions leave it and become status 1 in LocalConfig_ServeConsole.
int ConsoleServer::Serve(std::string& failure) {
  ListenAddress address;
  try {
    address = ListenAddress::Parse(m_settings.listen.empty() ? ListenAddress::kDefault
                                                            : m_settings.listen);
  } catch (const std::invalid_argument& error) {
    failure = error.what();
    return 2;
  }
  const std::string token = m_settings.tokenFile.empty()
                                ? ConsoleAccess::NewToken()
                                : ConsoleAccess::TokenFromFile(m_settings.tokenFile);
  // Resolved once, so that AnswerFile compares two resolved paths. A folder that does not exist
  // gives empty text: every page is then a 404, while the API still works.
  const std::string folder = RealPath(m_settings.pagesFolder);

  ToolChild::Program program;
  program.executable = m_settings.executable;
  program.storeOptions = m_settings.storeOptions;
  program.environment = ToolChild::Environment(m_settings.database);
  std::atomic<bool> stopping{false};
  LiveFeeds feeds(program);
  std::atomic<int> openStreams{0};
  ConsoleContext context{program, feeds, stopping, openStreams};

  httplib::Server server;
  // An event stream keeps its thread for as long as it is open, so kThreads also limits how many
  // streams and other requests run side by side.
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server.set_payload_max_length(kLargestBody);
  // An idle connection gives its thread back after a second, and one that
  // stalls soon: the server waits for every thread when it ends (and past
  // its second, not at all: see below). Not sooner: the library applies the
  // wait before a connection's first request too, and a browser opens
  // connections ahead of the requests it sends on them.
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(2);
  server.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Content-Security-Policy", "default-src 'self'"}});
  // Port 0 lets the system choose, and `port` then holds its choice. The origins and the printed
  // address must use `port`; the failure message names the port that was asked for.
  int port = address.port;
  if (address.port == 0) {
    port = server.bind_to_any_port(address.host);
  } else if (!server.bind_to_port(address.host, address.port)) {
    port = -1;
  }
  if (port < 0) {
    failure = "cannot listen on " + address.UrlHost() + ":" + std::to_string(address.port) +
              (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return 1;
  }
  const std::string own = "http://" + address.UrlHost() + ":" + std::to_string(port);
  std::vector<std::string> origins = {own};
  if (address.loopback) origins.push_back("http://localhost:" + std::to_string(port));
  origins.insert(origins.end(), m_settings.origins.begin(), m_settings.origins.end());
  const ConsoleAccess access(token, origins);

  // Access, before anything of the request is read beyond its head.
  server.set_pre_routing_handler([&access](const Request& request, Response& response) {
    if (request.method == "GET") {
      std::string given;
      const std::string target = ConsoleAccess::TargetWithoutToken(request.target, given);
      // A right token in the address is moved into the cookie, and the redirect takes it out of
      // the address bar. A wrong one is not refused here: the request goes on and may still pass
      // by its cookie.
      if (!given.empty() && access.IsToken(given)) {
        response.status = 303;
        response.set_header("Location", target);
        response.set_header("Set-Cookie", std::string(ConsoleAccess::kCookie) + "=" + given +
                                              "; Path=/; HttpOnly; SameSite=Strict");
        return Handled::Handled;
      }
    }
    const std::string carried = ConsoleAccess::CarriedToken(
        request.get_header_value("Cookie"), request.get_header_value("Authorization"));
    // Comes before the method and origin checks, so that a request without the token gets nothing
    // but a 401.
    if (carried.empty() || !access.IsToken(carried)) {
      response.status = 401;
      return Handled::Handled;
    }
    const std::string& method = request.method;
    const bool changes = method == "POST" || method == "PUT" || method == "DELETE";
    if (!changes && method != "GET" && method != "HEAD") {
      ConsoleRoutes::Refuse(response, 405, "the console takes GET, HEAD, POST, PUT and DELETE");
      return Handled::Handled;
    }
    // A browser may send the cookie with a request that another page caused, so the token alone
    // does not show where a change comes from. Reads skip this test.
    if (changes && !access.OriginAllowed(request.get_header_value("Origin"),
                                         request.get_header_value("Referer"))) {
      ConsoleRoutes::Refuse(response, 403,
                            "a change must come from a page of the console (its Origin or "
                            "Referer), and this one does not");
      return Handled::Handled;
    }
    return Handled::Unhandled;
  });
  for (const Route& route : ConsoleRoutes()) {
    // The reference to the route stays valid after the loop, because it names an element of the
    // static table.
    const httplib::Server::Handler handler = [&context, &route](const Request& request,
                                                                 Response& response) {
      // A BodyError is the request's fault and answers 400; other exceptions, such as a document
      // file that cannot be written, answer 500.
      try {
        route.answer(context, request, response);
      } catch (const BodyError& error) {
        ConsoleRoutes::Refuse(response, 400, error.what());
      } catch (const std::exception& error) {
        ConsoleRoutes::Refuse(response, 500, error.what());
      }
    };
    const std::string method = route.method;
    if (method == "GET") {
      server.Get(route.pattern, handler);
    } else if (method == "PUT") {
      server.Put(route.pattern, handler);
    } else {
      server.Post(route.pattern, handler);
    }
  }
  // The library tries handlers in the order they were registered, so this one must follow the
  // table and precede the pattern for pages, which matches every path.
  server.Get("/api/.*", [](const Request&, Response& response) {
    ConsoleRoutes::Refuse(response, 404, "no such route");
  });
  server.Get(".*", [&folder](const Request& request, Response& response) {
    AnswerFile(folder, request, response);
  });

  if (!address.loopback) {
    std::fprintf(stderr,
                 "localconfig: the console listens on %s, not on loopback: its traffic, the "
                 "token included, is not encrypted; put a TLS proxy in front of it\n",
                 address.UrlHost().c_str());
  }
  std::printf("console at %s/?token=%s\n", own.c_str(), token.c_str());
  // Standard output is buffered in blocks when it is not a terminal, and a reader waiting for the
  // address would otherwise not see it while the console runs.
  std::fflush(stdout);

  // A thread cannot be joined with a time limit, so the promise tells when listening has ended and
  // the future below can wait until a deadline.
  std::promise<void> listened;
  std::future<void> ended = listened.get_future();
  std::thread listening([&server, &listened] {
    server.listen_after_bind();
    listened.set_value();
  });
  for (;;) {
    // A negative descriptor leaves nothing to watch, and poll then only waits its 100 ms. A call
    // interrupted by a signal is repeated; any other error ends the console as a signal would.
    pollfd watched = {m_settings.stopDescriptor, POLLIN, 0};
    const int ready = ::poll(&watched, m_settings.stopDescriptor >= 0 ? 1 : 0, 100);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) break;
  }
  const auto signalled = std::chrono::steady_clock::now();
  // Every run and every stream ends; then the server, which waits for its
  // threads. One that would hold the end past its second is not waited for:
  // every child has been told to end, and is reaped by its thread or, once
  // this process is gone, by the system.
  stopping = true;
  // Each stream wakes within 100 ms and writes its last chunk.
  while (openStreams.load() > 0 &&
         std::chrono::steady_clock::now() - signalled < std::chrono::milliseconds(300)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  server.stop();
  feeds.Stop();
  // Counted from the signal, not from here: if the streams used up their 300 ms, 600 ms are left
  // for the threads.
  if (ended.wait_until(signalled + std::chrono::milliseconds(900)) != std::future_status::ready) {
    // Returning would destroy the locals that the thread still uses, so the process ends on the
    // spot. _exit runs no destructors and flushes no streams, hence the two flushes by hand.
    listening.detach();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
  }
  listening.join();
  return 0;
}
