// The site policy of the Sqlite peer (see ISitePolicyStore).
#include "SqliteConfigTable.h"

namespace LocalDBLogical {

int SqliteConfigTable::QueryPolicy(std::string& text) {
  text.clear();
  return 0;
}

int SqliteConfigTable::StorePolicy(const std::string&, const std::string&, std::int64_t& revision) {
  revision = 0;
  return -1;
}

int SqliteConfigTable::ListPolicyRevisions(std::vector<PolicyRevision>& revisions) {
  revisions.clear();
  return 0;
}

int SqliteConfigTable::TellKey(const LocalConfigKey&) { return 0; }

}  // namespace LocalDBLogical
