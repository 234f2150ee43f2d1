// The document history that this project's database peers keep beside the
// settings table: every write of a key's document keeps the document as a
// numbered revision of that key, in the same transaction as the write, and
// drops the oldest ones beyond a number kept per key, a setting of the
// database. The plugin never sees this interface; hosts and tools use it to
// show, compare and bring back earlier documents. Owned by the peer.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <cstdint>
#include <string>
#include <vector>

namespace LocalDBLogical {

// Who stored a revision, as the peer recorded it with the document, in the
// same transaction. An empty part is not known: a revision stored before
// the peers recorded their authors, a document changed past the peer, or a
// part the host never named.
struct ORQ_PEERS_API RevisionAuthor {
  // The operating-system user the storing process ran as.
  std::string user;
  // The workstation's name, as the host set it (see WorkstationConfigTable).
  std::string workstation;
  // The program that stored it: "localconfig VERSION" for the tool, or the
  // name a host gives its database manager (SetProgram).
  std::string program;
  // PostgreSQL only: the database role of the storing session, as the
  // server named it (current_user) in the statement that stored it.
  std::string role;

  bool Known() const {
    return !user.empty() || !workstation.empty() || !program.empty() || !role.empty();
  }
  // The name of the user this process runs as (its effective uid), or the
  // uid's number when the system names none.
  static std::string ProcessUser();
};

struct ConfigRevision {
  // Counts the key's stored documents from 1; never reused.
  std::int64_t number = 0;
  // When the document was stored, ISO 8601 in UTC ("2024-05-01T09:30:00Z");
  // empty when not known (a document stored before the history was kept,
  // or written past the peer).
  std::string storedAt;
  std::uint64_t size = 0;  // bytes
  bool current = false;    // the document stored now
  // Merged by a workstation from a change it kept through an outage of the
  // server and the changes stored meanwhile (see WorkstationCopyTable); the
  // workstation's name where the database recorded it.
  bool merged = false;
  std::string mergedBy;
  // Who stored it. A merged revision's author is the workstation that
  // merged it.
  RevisionAuthor author;
};

class ORQ_PEERS_API ILocalConfigHistory {
 public:
  // How many revisions a key keeps besides its current document.
  static constexpr std::int64_t kDefaultKeep = 100;

  // The key's revisions, newest first; the first is the current document
  // when one is stored. 0, or -1 on error.
  virtual int ListRevisions(const LocalConfigKey& key, std::vector<ConfigRevision>& revisions) = 0;
  // The exact text of one revision: 0 found, 1 no such revision, -1 error.
  virtual int QueryRevision(const LocalConfigKey& key, std::int64_t number, std::string& text) = 0;
  virtual int QueryHistoryKeep(std::int64_t& keep) = 0;
  // Changes the number kept, for every key, and drops at once what lies
  // beyond it. 0, or -1 on error (nothing changed).
  virtual int SetHistoryKeep(std::int64_t keep) = 0;
  // Why the last failed operation failed.
  virtual const std::string& LastError() const = 0;

 protected:
  ~ILocalConfigHistory() = default;
};

}  // namespace LocalDBLogical
