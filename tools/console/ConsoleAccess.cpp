/*
 * Holds the console's access checks: parsing the listen address, making or reading the token,
 * finding and comparing the token a request carries, matching origins and turning a URL path into
 * a page file name. Unusable setup input (listen address, token file) throws, while unusable
 * request input gives an empty string or false. Allowed origins and request headers both pass
 * through OriginOf, so that they are compared in one normal form.
 */
#include "ConsoleAccess.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

ListenAddress ListenAddress::Parse(const std::string& text) {
  const std::invalid_argument bad("--listen takes ADDR:PORT, an IPv4 address or an IPv6 address "
                                  "in brackets and a port from 0 to 65535 (e.g. 127.0.0.1:8470, "
                                  "[::1]:8470), not '" +
                                  text + "'");
  // The last colon separates the port, because an IPv6 host has colons of its own: '[::1]:8470'
  // splits at index 5 into '[::1]' and '8470'.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw bad;
  ListenAddress address;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') throw bad;
    host = host.substr(1, host.size() - 2);
    address.ipv6 = true;
  }
  // Digits only and five at most, so that stoi below can neither overflow nor accept a sign; 99999
  // gets through here and fails the range check.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    throw bad;
  }
  address.port = std::stoi(port);
  if (address.port > 65535) throw bad;
  if (address.ipv6) {
    in6_addr bytes = {};
    if (::inet_pton(AF_INET6, host.c_str(), &bytes) != 1) throw bad;
    address.loopback = IN6_IS_ADDR_LOOPBACK(&bytes);
  } else {
    in_addr bytes = {};
    if (::inet_pton(AF_INET, host.c_str(), &bytes) != 1) throw bad;
    address.loopback = (ntohl(bytes.s_addr) >> 24) == 127;
  }
  address.host = host;
  return address;
}

std::string ListenAddress::UrlHost() const { return ipv6 ? "[" + host + "]" : host; }

ConsoleAccess::ConsoleAccess(std::string token, const std::vector<std::string>& origins)
    : m_token(std::move(token)) {
  for (const std::string& origin : origins) {
    const std::string normal = OriginOf(origin);
    if (!normal.empty()) m_origins.push_back(normal);
  }
}

std::string ConsoleAccess::NewToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked for, so the loop goes on until
  // all 16 are filled, which makes 32 hex digits.
  while (got < sizeof bytes) {
    const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (read < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("cannot make the console's token: ") +
                               std::strerror(errno));
    }
    got += static_cast<std::size_t>(read);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return token;
}

std::string ConsoleAccess::TokenFromFile(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
    throw std::runtime_error("cannot read the console's token from '" + path + "'" +
                             (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  }
  // getline drops only the newline, so a file with CRLF line ends would leave a carriage return in
  // the token.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    throw std::runtime_error("the first line of '" + path + "', the console's token, is empty");
  }
  return line;
}

bool ConsoleAccess::IsToken(const std::string& candidate) const {
  // Every byte is looked at whatever differs, so that the time an answer
  // takes tells nothing of how much of a guess was right.
  const std::size_t length = std::max(candidate.size(), m_token.size());
  // The length has to count separately, because the shorter text is padded with zero bytes: a
  // candidate with one extra NUL would otherwise compare equal.
  unsigned difference = candidate.size() == m_token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0;
    const unsigned char b = i < m_token.size() ? static_cast<unsigned char>(m_token[i]) : 0;
    difference |= static_cast<unsigned>(a ^ b);
  }
  // An empty configured token matches nothing, not even an empty candidate.
  return difference == 0 && !m_token.empty();
}

std::string ConsoleAccess::CarriedToken(const std::string& cookieHeader,
                                        const std::string& authorizationHeader) {
  const std::string cookie = CookieValue(cookieHeader, kCookie);
  return cookie.empty() ? BearerToken(authorizationHeader) : cookie;
}

std::string ConsoleAccess::CookieValue(const std::string& cookieHeader, const std::string& name) {
  std::size_t start = 0;
  // The last pair sets end to the size and start one past it, which ends the loop. The first
  // cookie of the name wins, and its value may hold '=' since the pair splits at the first one.
  while (start <= cookieHeader.size()) {
    std::size_t end = cookieHeader.find(';', start);
    if (end == std::string::npos) end = cookieHeader.size();
    const std::string pair = cookieHeader.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos && Trimmed(pair.substr(0, equals)) == name) {
      std::string value = Trimmed(pair.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
    start = end + 1;
  }
  return std::string();
}

std::string ConsoleAccess::BearerToken(const std::string& authorizationHeader) {
  const std::string text = Trimmed(authorizationHeader);
  // The scheme matches in any letter case, while the token after its 7 characters keeps its own.
  if (text.size() <= 7 || Lower(text.substr(0, 7)) != "bearer ") return std::string();
  return Trimmed(text.substr(7));
}

// For '/a?x=1&token=T&y=2' this returns '/a?x=1&y=2' and sets token to 'T'. Each parameter named
// token is dropped, but only the first that has a value is kept in the argument.
std::string ConsoleAccess::TargetWithoutToken(const std::string& target, std::string& token) {
  token.clear();
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return target;
  std::string kept;
  std::size_t start = question + 1;
  while (start <= target.size()) {
    std::size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string part = target.substr(start, end - start);
    const std::string name = part.substr(0, part.find('='));
    if (name == "token") {
      if (token.empty() && part.size() > name.size()) token = part.substr(name.size() + 1);
    } else if (!part.empty()) {
      kept += (kept.empty() ? "" : "&") + part;
    }
    start = end + 1;
  }
  return target.substr(0, question) + (kept.empty() ? "" : "?" + kept);
}

std::string ConsoleAccess::OriginOf(const std::string& url) {
  const std::string text = Lower(Trimmed(url));
  const std::size_t scheme = text.find("://");
  if (scheme == std::string::npos || scheme == 0) return std::string();
  const std::string name = text.substr(0, scheme);
  if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+.-") != std::string::npos) {
    return std::string();
  }
  const std::size_t hostStart = scheme + 3;
  std::size_t hostEnd = text.find_first_of("/?#", hostStart);
  if (hostEnd == std::string::npos) hostEnd = text.size();
  std::string host = text.substr(hostStart, hostEnd - hostStart);
  // Credentials before the host are no part of the origin.
  if (host.find('@') != std::string::npos) return std::string();
  if (host.empty()) return std::string();
  // HOST[:PORT], HOST a name or an IPv6 address in brackets.
  std::string port;
  const std::size_t bracket = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  // A colon inside the brackets belongs to the address: in '[::1]' the bracket at 4 lies behind
  // the last colon at 2, so there is no port.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (port.find_first_not_of("0123456789") != std::string::npos) return std::string();
  }
  if (host.empty()) return std::string();
  const bool bracketed = host.front() == '[';
  const std::string allowed = bracketed ? "0123456789abcdef:." : "abcdefghijklmnopqrstuvwxyz0123456789-._~%";
  // inner still ends in the bracket here; the character check cuts it off, so '[::1]' is tested as
  // '::1'.
  const std::string inner = bracketed ? host.substr(1, host.size() - 1) : host;
  if (bracketed && (host.size() < 3 || host.back() != ']')) return std::string();
  if (inner.substr(0, bracketed ? inner.size() - 1 : inner.size()).find_first_not_of(allowed) !=
      std::string::npos) {
    return std::string();
  }
  // The scheme's default port is left out, so http with port 80 equals http without a port, while
  // 8080 stays.
  if (!port.empty() && !((name == "http" && port == "80") || (name == "https" && port == "443"))) {
    host += ":" + port;
  }
  return name + "://" + host;
}

bool ConsoleAccess::OriginAllowed(const std::string& originHeader,
                                  const std::string& refererHeader) const {
  // The Referer counts only when there is no Origin. An Origin of 'null' has no scheme, so it is
  // refused without a look at the Referer.
  const std::string& given = originHeader.empty() ? refererHeader : originHeader;
  const std::string origin = OriginOf(given);
  if (origin.empty()) return false;
  return std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end();
}

std::string ConsoleAccess::PageFile(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::string();
  if (path == "/") return "index.html";
  std::string relative;
  std::size_t start = 1;
  for (;;) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // The explicit length of 2 keeps the NUL in the set, which a plain literal would lose. Empty
    // parts are refused too, so '/a//b' and '/a/' name no file.
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string("\\\0", 2)) != std::string::npos) {
      return std::string();
    }
    relative += (relative.empty() ? "" : "/") + part;
    if (end == path.size()) break;
    start = end + 1;
  }
  return relative;
}
