/*
 * Sorts a database text into a store kind and masks passwords in the argument vector, leaving the
 * URI grammar to DatabaseAddress in both. Each refusal is worded by Refusal, which receives the
 * source and a reason but not the text itself.
 */
#include "StoreAddress.h"

#include <DatabaseAddress.h>

#include <cstring>

#include "ToolError.h"

using LocalDBLogical::DatabaseAddress;

StoreAddress::Kind StoreAddress::Classify(const std::string& text, const std::string& source) {
  // The first match is on the whole text, the second on the first five characters, so "./file:x"
  // gets past both.
  if (text == ":memory:" || text.compare(0, 5, "file:") == 0) {
    throw ToolError::Failed(
        Refusal(source,
                "SQLite's in-memory databases and file: URIs are not taken; write './' before a "
                "file name of that form"));
  }
  std::string why;
  switch (DatabaseAddress::Classify(text, &why)) {
    case DatabaseAddress::Form::PostgresUri:
      return Kind::PostgresUri;
    case DatabaseAddress::Form::Neither:
      throw ToolError::Failed(Refusal(source, why));
    case DatabaseAddress::Form::SqlitePath:
      break;
  }
  return Kind::SqliteFile;
}

std::string StoreAddress::Refusal(const std::string& source, const std::string& reason) {
  return source +
         " is neither a SQLite file path nor a well-formed postgresql:// URI (not shown, as it "
         "may hold a password)" +
         (reason.empty() ? std::string() : ": " + reason);
}

bool StoreAddress::HidePasswords(int argc, char** argv) {
  static const char kOption[] = "--db=";
  bool found = false;
  for (int i = 1; i < argc; ++i) {
    char* text = argv[i];
    // Moving the pointer past "--db=" hands over the bare value while still pointing into argv, so
    // the prefix survives the overwrite.
    if (std::strncmp(text, kOption, sizeof kOption - 1) == 0) text += sizeof kOption - 1;
    const std::string value = text;
    if (DatabaseAddress::PasswordSpans(value).empty()) continue;
    found = true;
    // The bytes of the arguments cannot grow: the hidden form is never
    // longer, and what it frees at the end is filled with NULs.
    const std::string hidden = DatabaseAddress::Hidden(value);
    // Clearing comes first so no tail of the old value remains: a six-character password masked as
    // "****" leaves two NULs at the end.
    std::memset(text, '\0', value.size());
    std::memcpy(text, hidden.data(), hidden.size());
  }
  return found;
}
