// The check of the connect-failure target, shared with the replay test: any
// bytes as the verbose message of a failed connection attempt are read
// into codes that look like codes, the server's words of each on one line,
// and a reason that holds no location line and nothing the message did not
// hold.
#pragma once

#include <PostgresConnectFailure.h>

#include <cstdlib>
#include <string>

namespace fuzz_inputs {

inline void ConnectFailure(const std::string& message) {
  const auto failure = LocalDBLogical::PostgresConnectFailure::Read(message);
  if (failure.reason.size() > message.size()) std::abort();
  for (const std::string& state : failure.sqlStates) {
    if (state.size() != 5) std::abort();
    for (char c : state) {
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) std::abort();
    }
  }
  if (failure.serverMessages.size() != failure.sqlStates.size()) std::abort();
  for (const std::string& words : failure.serverMessages) {
    if (words.size() > message.size() || words.find('\n') != std::string::npos) std::abort();
  }
  std::size_t begin = 0;
  while (begin <= failure.reason.size()) {
    std::size_t end = failure.reason.find('\n', begin);
    if (end == std::string::npos) end = failure.reason.size();
    const std::string line = failure.reason.substr(begin, end - begin);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, 9, "LOCATION:") == 0) std::abort();
    begin = end + 1;
  }
  // Asked on any input; answers without fault.
  static_cast<void>(failure.Lasting());
}

}  // namespace fuzz_inputs
