#include "StoreAddress.h"

#include <PostgresTarget.h>

#include <algorithm>
#include <cctype>

#include "ToolError.h"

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
  if (text == ":memory:" || text.compare(0, 5, "file:") == 0) {
    throw ToolError::Failed("--db names a database file, not '" + text +
                            "' (SQLite's in-memory databases and file: URIs are not taken; write "
                            "'./" +
                            text + "' for a file of that name)");
  }
  return Kind::SqliteFile;
}
