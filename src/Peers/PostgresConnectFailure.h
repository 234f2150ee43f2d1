// Reads the message libpq gives for a connection attempt that failed, asked
// for in its verbose form ("FATAL:  28P01: password authentication failed
// ...", then a "LOCATION:" line): the SQLSTATE codes the server refused with,
// which tell a refusal that waiting cannot mend (credentials, a database
// that is gone) from one that it can (a server starting up or shutting
// down, too many connections), and the message as the default form words
// it, for people. The text comes from the server and the network, so any
// bytes are read without fault.
#pragma once

#include <string>
#include <vector>

namespace LocalDBLogical {

struct PostgresConnectFailure {
  // The message without the codes and the location lines.
  std::string reason;
  // The codes in the order they appear (one per server tried); empty when
  // no server answered (refused, unreachable, timed out).
  std::vector<std::string> sqlStates;
  // The server's own words after each code, to the end of its line ("sorry,
  // too many clients already"), one for each of sqlStates.
  std::vector<std::string> serverMessages;

  static PostgresConnectFailure Read(const std::string& verboseMessage);
  // Whether connecting again later cannot succeed without someone changing
  // something: a server refused the role or its password, or has no such
  // database, or the role may not connect to it.
  bool Lasting() const;
};

}  // namespace LocalDBLogical
