#include "StoreAddress.h"

#include <PostgresTarget.h>

#include "ToolError.h"

StoreAddress::Kind StoreAddress::Classify(const std::string& text) {
  if (LocalDBLogical::PostgresTarget::IsUri(text)) return Kind::PostgresUri;
  if (text == ":memory:" || text.compare(0, 5, "file:") == 0) {
    throw ToolError::Failed("--db names a database file, not '" + text +
                            "' (SQLite's in-memory databases and file: URIs are not taken; write "
                            "'./" +
                            text + "' for a file of that name)");
  }
  return Kind::SqliteFile;
}
