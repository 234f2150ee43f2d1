/*
 * Sorts a text by a fixed sequence of tests and finds the passwords of a URI as index spans, using
 * plain string searches. Classify stops at the first test that objects and takes what is left for
 * a file path, so the order of tests decides which reason is given. Masked and Hidden walk the
 * spans of PasswordSpans and copy the text between them, which works only while the spans are
 * sorted and do not overlap.
 */
#include "DatabaseAddress.h"

#include <algorithm>
#include <cctype>

namespace LocalDBLogical {

namespace {

const char* const kSchemes[] = {"postgresql://", "postgres://"};

// libpq's connection keywords, as a keyword=value connection string names
// them.
const char* const kConnectionKeywords[] = {
    "host",           "hostaddr",         "port",        "dbname",
    "user",           "password",         "passfile",    "channel_binding",
    "connect_timeout", "client_encoding", "options",     "application_name",
    "fallback_application_name",          "keepalives",  "keepalives_idle",
    "keepalives_interval", "keepalives_count", "tcp_user_timeout", "sslmode",
    "sslcompression", "sslcert",          "sslkey",      "sslpassword",
    "sslrootcert",    "sslcrl",           "sslcrldir",   "sslsni",
    "requirepeer",    "ssl_min_protocol_version",        "ssl_max_protocol_version",
    "gssencmode",     "krbsrvname",       "gsslib",      "service",
    "target_session_attrs", "replication"};

// The cast is needed because isspace is undefined for a negative char, which a byte of UTF-8 text
// can be.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Whether "KEYWORD =" stands at the start of `text` or after white space,
// for one of libpq's keywords; or "password=" anywhere.
bool HoldsKeywordValuePairs(const std::string& text) {
  // This test alone ignores letter case and position; the keywords below must match exactly at the
  // start of a word. So "host = db" counts, while "myhost=db" does not.
  if (Lowered(text).find("password=") != std::string::npos) return true;
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (start > 0 && !IsSpace(text[start - 1])) continue;
    for (const char* keyword : kConnectionKeywords) {
      const std::string name(keyword);
      if (text.compare(start, name.size(), name) != 0) continue;
      std::size_t next = start + name.size();
      while (next < text.size() && IsSpace(text[next])) ++next;
      if (next < text.size() && text[next] == '=') return true;
    }
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::size_t DatabaseAddress::SchemeLength(const std::string& text) {
  for (const char* scheme : kSchemes) {
    const std::size_t length = std::char_traits<char>::length(scheme);
    if (text.compare(0, length, scheme) == 0) return length;
  }
  return 0;
}

bool DatabaseAddress::IsUri(const std::string& text) { return SchemeLength(text) != 0; }

DatabaseAddress::Form DatabaseAddress::Classify(const std::string& text, std::string* why) {
  const auto neither = [why](const char* reason) {
    if (why) *why = reason;
    return Form::Neither;
  };
  if (!text.empty() && (IsSpace(text.front()) || IsSpace(text.back()))) {
    return neither("it has white space at one end");
  }
  if (IsUri(text)) {
    const std::size_t start = SchemeLength(text);
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const auto ats = std::count(text.begin() + static_cast<std::ptrdiff_t>(start),
                                text.begin() + static_cast<std::ptrdiff_t>(slash), '@');
    if (ats > 1) {
      return neither(
          "libpq would take what follows its first '@' for the host (an '@' of a user name or "
          "password is written %40)");
    }
    return Form::PostgresUri;
  }
  const std::string lowered = Lowered(text);
  // Text that is a URI as written has already returned, so a match here means that only the letter
  // case differs.
  if (IsUri(lowered)) return neither("libpq takes the scheme in lower case only");
  // The bare prefix is enough: a relative file name such as "postgres.db" is refused as well,
  // while "./postgres.db" passes as a path.
  if (lowered.compare(0, 8, "postgres") == 0 || text.find("://") != std::string::npos) {
    return neither("a URI begins 'postgresql://' or 'postgres://'");
  }
  if (HoldsKeywordValuePairs(text)) {
    return neither("libpq's keyword=value pairs are not taken; name the database by a URI");
  }
  const std::size_t slash = std::min(text.find('/'), text.size());
  if (text.find(':') < slash && text.find('@') < slash) {
    return neither("it reads as USER:PASSWORD@HOST without a scheme");
  }
  return Form::SqlitePath;
}

std::vector<DatabaseAddress::Span> DatabaseAddress::PasswordSpans(const std::string& text) {
  std::vector<Span> spans;
  const std::size_t start = SchemeLength(text);
  if (start == 0) return spans;
  const std::size_t slash = std::min(text.find('/', start), text.size());
  const std::size_t at = text.rfind('@', slash == 0 ? 0 : slash - 1);
  if (at != std::string::npos && at >= start && at < slash) {
    const std::size_t colon = text.find(':', start);
    // A colon behind the '@' introduces a port, as in "u@h:5432", and a missing one is npos; both
    // fail the first comparison.
    if (colon < at && colon + 1 < at) spans.push_back({colon + 1, at});
  }
  for (std::size_t pos = text.find_first_of("?&", start); pos != std::string::npos;
       pos = text.find_first_of("?&", pos + 1)) {
    const std::size_t equals = text.find('=', pos + 1);
    const std::size_t next = text.find('&', pos + 1);
    // A parameter without its own '=' is skipped, or the '=' of the next one would be taken for
    // it.
    if (equals == std::string::npos || (next != std::string::npos && next < equals)) continue;
    // The name is decoded before comparing, so "pass%77ord" is recognised too.
    if (PercentDecoded(text.substr(pos + 1, equals - pos - 1)) != "password") continue;
    const std::size_t end = next == std::string::npos ? text.size() : next;
    if (equals + 1 < end) spans.push_back({equals + 1, end});
  }
  // A user part that runs into the parameters (no '/' before them) may
  // overlap a parameter's span: the two are hidden as one.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (!merged.empty() && span.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, span.end);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

std::string DatabaseAddress::Masked(const std::string& text, const std::string& mask) {
  std::string masked;
  std::size_t copied = 0;
  for (const Span& span : PasswordSpans(text)) {
    masked.append(text, copied, span.begin - copied);
    masked += mask;
    copied = span.end;
  }
  masked.append(text, copied, std::string::npos);
  return masked;
}

std::string DatabaseAddress::Hidden(const std::string& text) {
  std::string hidden;
  std::size_t copied = 0;
  for (const Span& span : PasswordSpans(text)) {
    hidden.append(text, copied, span.begin - copied);
    // A password of two characters becomes "**" and one of ten becomes "****", so the result never
    // outgrows the text.
    hidden.append(std::min<std::size_t>(4, span.end - span.begin), '*');
    copied = span.end;
  }
  hidden.append(text, copied, std::string::npos);
  return hidden;
}

std::string DatabaseAddress::PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: "%40" gives 4 * 16 + 0 = 64, an '@', while a trailing "%4" is copied
    // unchanged. Decoded characters are not read again, so "%2540" ends as "%40".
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

}  // namespace LocalDBLogical
