#include "PostgresReachability.h"

#include <libpq-fe.h>

#include <vector>

namespace LocalDBLogical {

bool PostgresReachability::Unreachable(const PostgresTarget& target) {
  const auto parameters = target.ConnectionParameters();
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& parameter : parameters) {
    keywords.push_back(parameter.first.c_str());
    values.push_back(parameter.second.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The ping tells a server that answered (and would judge the login) from
  // one that did not, whatever language its messages are in.
  switch (PQpingParams(keywords.data(), values.data(), 1)) {
    case PQPING_NO_RESPONSE:
    case PQPING_REJECT:
      return true;
    case PQPING_OK:
    case PQPING_NO_ATTEMPT:
      break;
  }
  return false;
}

}  // namespace LocalDBLogical
