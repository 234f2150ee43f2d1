// A statement's result as the PostgreSQL peer holds it: libpq's, freed with
// it. Named apart from the connection, so that the classes that hold results
// only in their workings need not show the connection in their headers; the
// type of libpq is declared, never defined, here.
#pragma once

#include <memory>

struct pg_result;

namespace LocalDBLogical {

struct PostgresResultFree {
  void operator()(pg_result* result) const;
};
using PostgresResult = std::unique_ptr<pg_result, PostgresResultFree>;

}  // namespace LocalDBLogical
