#include "PostgresTarget.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace LocalDBLogical {

namespace {

const char kMask[] = "****";

}  // namespace

PostgresTarget::PostgresTarget(std::string uri) : m_uri(std::move(uri)) {
  std::vector<std::string> decodedSpans;
  for (const DatabaseAddress::Span& span : DatabaseAddress::PasswordSpans(m_uri)) {
    const std::string written = m_uri.substr(span.begin, span.end - span.begin);
    m_secrets.push_back(written);
    const std::string decoded = DatabaseAddress::PercentDecoded(written);
    decodedSpans.push_back(decoded);
    if (decoded != written && !decoded.empty()) m_secrets.push_back(decoded);
  }
  // libpq's own parse says what the password is; one of the spans found
  // above must hold it (a raw '@' makes the span longer than libpq's
  // password), or nothing of the URI is shown.
  char* parseError = nullptr;
  if (PQconninfoOption* options = PQconninfoParse(m_uri.c_str(), &parseError)) {
    for (PQconninfoOption* option = options; option->keyword; ++option) {
      if (std::string(option->keyword) != "password" || !option->val || !*option->val) continue;
      m_secrets.push_back(option->val);
      const std::string password = option->val;
      m_hideAll = std::none_of(decodedSpans.begin(), decodedSpans.end(),
                               [&password](const std::string& span) {
                                 return span.find(password) != std::string::npos;
                               });
    }
    PQconninfoFree(options);
  } else {
    m_problem = parseError ? parseError : "libpq cannot parse it";
    while (!m_problem.empty() && (m_problem.back() == '\n' || m_problem.back() == ' ')) {
      m_problem.pop_back();
    }
  }
  PQfreemem(parseError);
  if (!IsUri(m_uri)) {
    m_problem = "it is not a postgresql:// or postgres:// URI";
  } else if (m_problem.empty()) {
    DatabaseAddress::Classify(m_uri, &m_problem);
  }
  // Longer secrets first, so that one that holds another is hidden whole.
  m_secrets.erase(std::remove(m_secrets.begin(), m_secrets.end(), std::string()), m_secrets.end());
  std::sort(m_secrets.begin(), m_secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

const std::string& PostgresTarget::Uri() const { return m_uri; }

std::string PostgresTarget::Problem() const { return Scrub(m_problem); }

std::string PostgresTarget::MaskedUri() const {
  if (m_hideAll) return m_uri.substr(0, DatabaseAddress::SchemeLength(m_uri)) + kMask;
  return DatabaseAddress::Masked(m_uri, kMask);
}

std::string PostgresTarget::Scrub(std::string message) const {
  // A mask put in may make a secret of what stands around it ("x=" before
  // a hidden "x=secret"): the search goes on until none is left. Each
  // replacement takes away characters other than '*', so it ends; a secret
  // of '*' alone is one the mask cannot hide.
  for (bool found = true; found;) {
    found = false;
    for (const std::string& secret : m_secrets) {
      if (secret.find_first_not_of('*') == std::string::npos) continue;
      for (std::size_t pos = message.find(secret); pos != std::string::npos;
           pos = message.find(secret)) {
        message.replace(pos, secret.size(), kMask);
        found = true;
      }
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
