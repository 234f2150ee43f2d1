// A text that names a settings database, read without libpq: a SQLite file
// path, a PostgreSQL connection URI ("postgresql://" or "postgres://", as
// libpq reads them), or neither -- a text that looks like a connection
// string gone wrong and may well hold a password, which must then be taken
// for neither a file (whose messages would show it) nor a URI.
//
// Where a URI holds its password is found here the way libpq finds it, so
// that a host that has not loaded libpq (the tool, before it knows it needs
// its PostgreSQL store) can hide it; PostgresTarget checks the same spans
// against libpq's own parse before it shows a URI.
#pragma once

#include "PeersExport.h"

#include <cstddef>
#include <string>
#include <vector>

namespace LocalDBLogical {

class ORQ_PEERS_API DatabaseAddress {
 public:
  enum class Form { SqlitePath, PostgresUri, Neither };

  // A span of a text, [begin, end).
  struct Span {
    std::size_t begin;
    std::size_t end;
  };

  // Whether `text` begins with a scheme libpq takes (lower case only).
  static bool IsUri(const std::string& text);
  // The length of that scheme with its "//", 0 for none.
  static std::size_t SchemeLength(const std::string& text);

  // A URI is a PostgresUri (libpq has yet to find it well-formed, see
  // PostgresTarget::Problem). Neither is any text that
  //  - has white space at either end;
  //  - holds "://" or begins with "postgres" in any letter case, and is no
  //    URI of the schemes libpq takes ("POSTGRESQL://...", "postgresql:u:p@h");
  //  - holds libpq's keyword=value pairs ("host=db password=...");
  //  - holds ':' and '@' before any '/' ("user:password@host");
  //  - is a URI that holds more than one '@' before the first '/' of its
  //    path, where libpq would take what follows the first for the host.
  // Anything else is a file path. For Neither, `why` (when given) gets the
  // reason, which never quotes the text.
  static Form Classify(const std::string& text, std::string* why = nullptr);

  // The spans of a URI that hold a password, in order and apart: the user
  // part's after its first ':' up to the last '@' before the first '/'
  // (libpq ends it at the first, so a raw '@' of a password stays hidden),
  // and the value of each "password" parameter after a '?' or '&' (its
  // name percent-decoded, as libpq decodes it). They cover what libpq takes
  // for the password, and more where the text is malformed. None for a
  // text that is not a URI.
  static std::vector<Span> PasswordSpans(const std::string& text);
  // `text` with each password span replaced by `mask`.
  static std::string Masked(const std::string& text, const std::string& mask = "****");
  // `text` with each password span replaced by "****", or by as many '*' as
  // it has characters when it has fewer: never longer than `text`, for a
  // text overwritten in place (a command line).
  static std::string Hidden(const std::string& text);

  // %XX sequences decoded; anything malformed is kept as written.
  static std::string PercentDecoded(const std::string& text);
};

}  // namespace LocalDBLogical
