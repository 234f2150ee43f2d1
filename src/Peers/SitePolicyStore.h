// The site policy: fields that the site administrator locks to a value for
// every user of a database. The database keeps it as numbered revisions,
// the newest one in force; each is the text of a JSON object of the form
// of a stored settings document that holds only the locked keys, e.g.
//   {"AlarmLink": {"EnableAlarmSound": true}}
// and an empty text stands for a policy that locks nothing. The peers read
// and store the texts and tell the hosts of a change; what a lock does to
// the documents the plugin reads and writes is WorkstationConfigTable's
// (see SitePolicy for the texts' arithmetic). Both database peers' tables
// implement this interface; owned by the peer.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LocalConfigHistory.h"

namespace LocalDBLogical {

struct PolicyRevision {
  // Counts the policy's revisions from 1; never reused.
  std::int64_t number = 0;
  // ISO 8601 in UTC ("2024-05-01T09:30:00Z").
  std::string storedAt;
  std::string text;
  bool current = false;  // the one in force
  RevisionAuthor author;
};

class ORQ_PEERS_API ISitePolicyStore {
 public:
  // The text of the policy in force; empty when none was ever stored (or
  // the database holds no policy table). Through an outage of the server,
  // the policy that this connection last read. 0, or -1 on error.
  virtual int QueryPolicy(std::string& text) = 0;
  // Stores `next` as a new revision of the policy, with this session's
  // author, in a transaction of its own that keeps other changers of the
  // policy out, provided the policy in force is still `expected`: 0 stored
  // (`revision` its number), 1 nothing stored because `next` is the policy
  // in force already, 2 nothing stored because the policy in force is no
  // longer `expected` (read it again), -1 on error (LastError; on
  // PostgreSQL a role other than the site administrator's is refused for
  // want of a privilege). Every watcher of every stored key is told of the
  // change, in the same transaction: a host that reloads on notices hears
  // what the new policy changes for its user.
  virtual int StorePolicy(const std::string& expected, const std::string& next,
                          std::int64_t& revision) = 0;
  // Every revision, newest first. 0, or -1 on error.
  virtual int ListPolicyRevisions(std::vector<PolicyRevision>& revisions) = 0;
  // Tells the watchers of `key` (see ConfigChangeFeed) that its document
  // reads otherwise than its last writer wrote it, although nothing new was
  // stored: a store kept the user's own value of a locked field. Inside the
  // caller's transaction if one is open. 0, or -1 on error.
  virtual int TellKey(const LocalConfigKey& key) = 0;

 protected:
  ~ISitePolicyStore() = default;
};

}  // namespace LocalDBLogical
