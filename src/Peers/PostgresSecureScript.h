// The script that keeps each operator to their own settings: row-level
// security on the tables of a user's rows, one policy each (see
// doc/localconfig-secure.sql, which the package ships and an administrator
// may run with psql). Its text is built into the peer from that file, so
// that `localconfig admin secure` runs the very statements the file holds.
#pragma once

#include <string>

namespace LocalDBLogical {

// The whole text of doc/localconfig-secure.sql: its own transaction, BEGIN
// to COMMIT, statements without values.
const std::string& PostgresSecureScript();

}  // namespace LocalDBLogical
