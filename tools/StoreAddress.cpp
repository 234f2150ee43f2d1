#include "StoreAddress.h"

#include "ToolError.h"

StoreAddress::Kind StoreAddress::Classify(const std::string& text) {
  if (text == ":memory:" || text.compare(0, 5, "file:") == 0) {
    throw ToolError::Failed("--db names a database file, not '" + text +
                            "' (SQLite's in-memory databases and file: URIs are not taken; write "
                            "'./" +
                            text + "' for a file of that name)");
  }
  return Kind::SqliteFile;
}
