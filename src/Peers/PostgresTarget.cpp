#include "PostgresTarget.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace LocalDBLogical {

namespace {

const char kMask[] = "****";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::size_t SchemeLength(const std::string& uri) {
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    if (StartsWith(uri, scheme)) return std::char_traits<char>::length(scheme);
  }
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences decoded; anything malformed is kept as written.
std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// A span of the URI that holds a password: [begin, end).
struct Span {
  std::size_t begin;
  std::size_t end;
};

// The password spans, found the way libpq reads a URI: the user part ends at
// the first "@" met before any "/", its password follows its first ":"; a
// "password" parameter may follow the "?". Any other "password=" value in
// the text is taken for one as well, since hiding too much costs nothing.
std::vector<Span> PasswordSpans(const std::string& uri) {
  std::vector<Span> spans;
  const std::size_t start = SchemeLength(uri);
  if (start == 0) return spans;
  const std::size_t userEnd = uri.find_first_of("@/", start);
  if (userEnd != std::string::npos && uri[userEnd] == '@') {
    const std::size_t colon = uri.find(':', start);
    if (colon != std::string::npos && colon < userEnd && colon + 1 < userEnd) {
      spans.push_back({colon + 1, userEnd});
    }
  }
  for (std::size_t pos = uri.find_first_of("?&", start); pos != std::string::npos;
       pos = uri.find_first_of("?&", pos + 1)) {
    const std::size_t equals = uri.find('=', pos + 1);
    const std::size_t next = uri.find('&', pos + 1);
    if (equals == std::string::npos || (next != std::string::npos && next < equals)) continue;
    if (PercentDecoded(uri.substr(pos + 1, equals - pos - 1)) != "password") continue;
    const std::size_t end = next == std::string::npos ? uri.size() : next;
    if (equals + 1 < end) spans.push_back({equals + 1, end});
  }
  return spans;
}

}  // namespace

PostgresTarget::PostgresTarget(std::string uri) : m_uri(std::move(uri)) {
  for (const Span& span : PasswordSpans(m_uri)) {
    const std::string written = m_uri.substr(span.begin, span.end - span.begin);
    m_secrets.push_back(written);
    const std::string decoded = PercentDecoded(written);
    if (decoded != written && !decoded.empty()) m_secrets.push_back(decoded);
  }
  // Longer secrets first, so that one that holds another is hidden whole.
  std::sort(m_secrets.begin(), m_secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

const std::string& PostgresTarget::Uri() const { return m_uri; }

std::string PostgresTarget::MaskedUri() const {
  std::string masked;
  std::size_t copied = 0;
  std::vector<Span> spans = PasswordSpans(m_uri);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (const Span& span : spans) {
    if (span.begin < copied) continue;
    masked.append(m_uri, copied, span.begin - copied);
    masked += kMask;
    copied = span.end;
  }
  masked.append(m_uri, copied, std::string::npos);
  return masked;
}

std::string PostgresTarget::Scrub(std::string message) const {
  for (const std::string& secret : m_secrets) {
    for (std::size_t pos = message.find(secret); pos != std::string::npos;
         pos = message.find(secret, pos + sizeof kMask - 1)) {
      message.replace(pos, secret.size(), kMask);
    }
  }
  return message;
}

std::vector<std::pair<std::string, std::string>> PostgresTarget::ConnectionParameters() const {
  std::map<std::string, std::string> given;
  char* parseError = nullptr;
  if (PQconninfoOption* options = PQconninfoParse(m_uri.c_str(), &parseError)) {
    for (PQconninfoOption* option = options; option->keyword; ++option) {
      if (option->val) given[option->keyword] = option->val;
    }
    PQconninfoFree(options);
  }
  // A URI that does not parse goes to libpq as it is, which says why.
  PQfreemem(parseError);

  const auto inEnvironment = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
  };
  std::vector<std::pair<std::string, std::string>> parameters;
  const auto fallback = [&](const char* keyword, const std::string& value) {
    if (!given.count(keyword)) parameters.emplace_back(keyword, value);
  };
  if (!inEnvironment("PGCONNECT_TIMEOUT")) {
    fallback("connect_timeout", std::to_string(kDefaultConnectTimeoutSeconds));
  }
  if (!inEnvironment("PGCLIENTENCODING")) fallback("client_encoding", "UTF8");
  // A server that vanishes without closing the connection is noticed
  // within seconds instead of the system's hours.
  fallback("keepalives", "1");
  fallback("keepalives_idle", "10");
  fallback("keepalives_interval", "5");
  fallback("keepalives_count", "3");
  fallback("tcp_user_timeout", "30000");
  parameters.emplace_back("fallback_application_name", "localconfig");
  parameters.emplace_back("dbname", m_uri);
  return parameters;
}

}  // namespace LocalDBLogical
