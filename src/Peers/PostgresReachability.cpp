#include "PostgresReachability.h"

#include <libpq-fe.h>

#include <vector>

namespace LocalDBLogical {

namespace {

// libpq's shortest connect timeout.
const char kPingTimeoutSeconds[] = "2";

}  // namespace

bool PostgresReachability::Unreachable(const PostgresTarget& target) {
  const auto parameters = target.ConnectionParameters();
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& parameter : parameters) {
    keywords.push_back(parameter.first.c_str());
    values.push_back(parameter.second.c_str());
  }
  // A ping bounded more tightly than a connect: it follows one that just
  // failed, and a server that answers does so at once.
  keywords.push_back("connect_timeout");
  values.push_back(kPingTimeoutSeconds);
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
