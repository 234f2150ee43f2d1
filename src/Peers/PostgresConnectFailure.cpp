/*
 * Splits a connection error into lines, drops the location lines and cuts the codes out of the
 * rest. Read adds a code and its message together, so the two lists stay in step. Lasting then
 * judges by the codes alone, and is false when there are none.
 */
#include "PostgresConnectFailure.h"

namespace LocalDBLogical {

namespace {

bool IsCodeCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// A code stands after the severity and two spaces: "FATAL:  28P01: ".
bool CodeAt(const std::string& line, std::size_t at) {
  if (at < 3 || line.compare(at - 3, 3, ":  ") != 0) return false;
  if (line.size() < at + 7) return false;
  for (std::size_t i = at; i < at + 5; ++i) {
    if (!IsCodeCharacter(line[i])) return false;
  }
  return line[at + 5] == ':' && line[at + 6] == ' ';
}

bool IsLocationLine(const std::string& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  // compare stops at the end of a shorter line, so a short one just differs.
  return start != std::string::npos && line.compare(start, 9, "LOCATION:") == 0;
}

}  // namespace

PostgresConnectFailure PostgresConnectFailure::Read(const std::string& verboseMessage) {
  PostgresConnectFailure failure;
  std::size_t begin = 0;
  while (begin <= verboseMessage.size()) {
    std::size_t end = verboseMessage.find('\n', begin);
    if (end == std::string::npos) end = verboseMessage.size();
    std::string line = verboseMessage.substr(begin, end - begin);
    if (!IsLocationLine(line)) {
      for (std::size_t at = 3; at + 7 <= line.size(); ++at) {
        if (!CodeAt(line, at)) continue;
        failure.sqlStates.push_back(line.substr(at, 5));
        // Takes out the code, colon and space: "FATAL:  28P01: password" has its code at 8 and
        // becomes "FATAL:  password", whose text from 8 on is the message.
        line.erase(at, 7);
        failure.serverMessages.push_back(line.substr(at));
      }
      if (!failure.reason.empty()) failure.reason += '\n';
      failure.reason += line;
    }
    // Steps past the newline, or past the size to end the loop.
    begin = end + 1;
  }
  while (!failure.reason.empty() && failure.reason.back() == '\n') failure.reason.pop_back();
  return failure;
}

bool PostgresConnectFailure::Lasting() const {
  // One lasting code is enough, even if other servers gave passing ones.
  for (const std::string& state : sqlStates) {
    // 28: invalid authorization; 3D000: no such database; 42: no privilege
    // to connect, and the like.
    if (state.compare(0, 2, "28") == 0 || state == "3D000" || state.compare(0, 2, "42") == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace LocalDBLogical
