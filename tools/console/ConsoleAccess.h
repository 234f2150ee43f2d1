// Who may use the console, decided from a request's own words before
// anything of it is done: the token (a cookie, a bearer token, or once, on a
// GET, in the address), the origin of a change, and which file of the pages
// folder an address names. Pure rules on texts, without the HTTP library,
// so that each reader of outside input here is tested and fuzzed alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the console listens, as --listen gives it.
struct ListenAddress {
  static constexpr const char* kDefault = "127.0.0.1:8470";
  // Throws std::invalid_argument, with the usage message, for a text that
  // is not "IPV4:PORT" or "[IPV6]:PORT" with PORT from 0 to 65535.
  static ListenAddress Parse(const std::string& text);

  // The address as the socket takes it (no brackets).
  std::string host;
  int port = 0;
  bool ipv6 = false;
  // 127.0.0.0/8 or ::1.
  bool loopback = false;
  // The address as a URL names it ("[::1]" for IPv6).
  std::string UrlHost() const;
};

class ConsoleAccess {
 public:
  static constexpr const char* kCookie = "localconfig_token";

  // `token`: the console's; `origins`: the origins that may send a change
  // (the console's own and each --origin), in any case and with or without
  // a trailing slash.
  ConsoleAccess(std::string token, const std::vector<std::string>& origins);

  // 32 lowercase hex digits of 128 random bits (getrandom). Throws
  // std::runtime_error when the system gives none.
  static std::string NewToken();
  // The first line of `path`, without its line end. Throws
  // std::runtime_error naming the file when it cannot be read or its first
  // line is empty.
  static std::string TokenFromFile(const std::string& path);

  // Whether `candidate` is the token, compared in constant time.
  bool IsToken(const std::string& candidate) const;
  // The token a request carries: the cookie's, else the bearer token's;
  // empty when neither is there.
  static std::string CarriedToken(const std::string& cookieHeader,
                                  const std::string& authorizationHeader);
  // The value of the cookie `name` in a Cookie header; empty when missing.
  static std::string CookieValue(const std::string& cookieHeader, const std::string& name);
  // The token of "Bearer TOKEN" (the scheme in any case); empty otherwise.
  static std::string BearerToken(const std::string& authorizationHeader);

  // The request target without its `token` query parameters, and the value
  // of the first of them in `token` (empty when none): where the console
  // sends a browser that came with the token in the address.
  static std::string TargetWithoutToken(const std::string& target, std::string& token);

  // "scheme://host[:port]" of a URL, lowercase, without a default port;
  // empty when it has no scheme and host (or is "null").
  static std::string OriginOf(const std::string& url);
  // Whether a change that carries these headers (either may be empty)
  // comes from an allowed origin: Origin when given, else Referer's.
  bool OriginAllowed(const std::string& originHeader, const std::string& refererHeader) const;

  // The file of the pages folder that a decoded request path names,
  // relative to it ("index.html" for "/"); empty for a path that is not
  // one: a part that is empty, "." or "..", holds a backslash or a NUL.
  static std::string PageFile(const std::string& path);

 private:
  std::string m_token;
  std::vector<std::string> m_origins;
};
