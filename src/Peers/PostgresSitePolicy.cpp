// The site policy of the Postgres peer (see ISitePolicyStore).
#include "PostgresConfigTable.h"

namespace LocalDBLogical {

int PostgresConfigTable::QueryPolicy(std::string& text) {
  text.clear();
  return 0;
}

int PostgresConfigTable::StorePolicy(const std::string&, const std::string&, std::int64_t& revision) {
  revision = 0;
  return -1;
}

int PostgresConfigTable::ListPolicyRevisions(std::vector<PolicyRevision>& revisions) {
  revisions.clear();
  return 0;
}

int PostgresConfigTable::TellKey(const LocalConfigKey&) { return 0; }

}  // namespace LocalDBLogical
