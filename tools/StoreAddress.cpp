#include "StoreAddress.h"

#include <PostgresTarget.h>

#include <algorithm>
#include <cctype>

#include "ToolError.h"

namespace {

// The connection keywords of libpq that open a keyword=value connection
// string as a site writes one.
const char* const kConnectionKeywords[] = {
    "host",     "hostaddr", "port",    "dbname",          "user",    "password",
    "passfile", "service",  "sslmode", "connect_timeout", "options", "application_name"};

// Whether `text` begins as "KEYWORD =" for one of them.
bool IsKeywordValueString(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  for (const char* keyword : kConnectionKeywords) {
    const std::string name(keyword);
    if (text.compare(start, name.size(), name) != 0) continue;
    const std::size_t next = text.find_first_not_of(" \t", start + name.size());
    if (next != std::string::npos && text[next] == '=') return true;
  }
  return false;
}

}  // namespace

StoreAddress::Kind StoreAddress::Classify(const std::string& text) {
  if (LocalDBLogical::PostgresTarget::IsUri(text)) return Kind::PostgresUri;
  // libpq takes the scheme in lower case only; any other case would be taken
  // for a file here and its password shown in the file's messages.
  std::string lowered = text.substr(0, 13);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (LocalDBLogical::PostgresTarget::IsUri(lowered)) {
    throw ToolError::Failed(
        "--db names a PostgreSQL database only by a URI whose scheme is in lower case "
        "('postgresql://' or 'postgres://'); the URI given is not shown, as it may hold a "
        "password (write './' before a file name beginning so)");
  }
  if (IsKeywordValueString(text)) {
    throw ToolError::Failed(
        "--db names a PostgreSQL database by a URI ('postgresql://...'), not as keyword=value "
        "parameters; the text given is not shown, as it may hold a password (write './' before a "
        "file name of that form)");
  }
  if (text == ":memory:" || text.compare(0, 5, "file:") == 0) {
    throw ToolError::Failed("--db names a database file, not '" + text +
                            "' (SQLite's in-memory databases and file: URIs are not taken; write "
                            "'./" +
                            text + "' for a file of that name)");
  }
  return Kind::SqliteFile;
}
