// The console's readers of a request's head (see ConsoleAccess): whatever
// the bytes, a cookie's or bearer's token is a part of its header, the
// address without the token holds no token parameter, an origin is
// "scheme://host" alone, a page's file never climbs out of the folder nor
// names it absolutely, the token matches itself alone, and a listen address
// is refused or has a port that exists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "../tools/console/ConsoleAccess.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string cookie = ConsoleAccess::CookieValue(text, ConsoleAccess::kCookie);
  Check(text.find(cookie) != std::string::npos);
  const std::string bearer = ConsoleAccess::BearerToken(text);
  Check(text.find(bearer) != std::string::npos);

  std::string token;
  const std::string target = ConsoleAccess::TargetWithoutToken(text, token);
  Check(target.size() <= text.size());
  Check(text.find(token) != std::string::npos);
  const std::size_t question = target.find('?');
  if (question != std::string::npos) {
    const std::string query = "&" + target.substr(question + 1);
    Check(query.find("&token=") == std::string::npos);
    Check(query.find("&token&") == std::string::npos);
  }

  const std::string origin = ConsoleAccess::OriginOf(text);
  if (!origin.empty()) {
    const std::size_t scheme = origin.find("://");
    Check(scheme != std::string::npos && scheme > 0);
    Check(origin.find_first_of("/?#@", scheme + 3) == std::string::npos);
    Check(ConsoleAccess::OriginOf(origin) == origin);
    const ConsoleAccess access("t", {text});
    Check(access.OriginAllowed(origin, ""));
  }

  const std::string page = ConsoleAccess::PageFile(text);
  if (!page.empty()) {
    Check(page.front() != '/' && page.back() != '/');
    Check(page.find("//") == std::string::npos);
    const std::string parts = "/" + page + "/";
    Check(parts.find("/../") == std::string::npos && parts.find("/./") == std::string::npos);
    Check(page.find('\0') == std::string::npos && page.find('\\') == std::string::npos);
  }

  const std::size_t half = text.size() / 2;
  const ConsoleAccess access(text.substr(0, half), {});
  Check(access.IsToken(text.substr(half)) == (half > 0 && text.substr(0, half) == text.substr(half)));
  Check(access.IsToken(text.substr(0, half)) == (half > 0));

  try {
    const ListenAddress address = ListenAddress::Parse(text);
    Check(address.port >= 0 && address.port <= 65535 && !address.host.empty());
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
