// The copy of a user's settings that a workstation keeps for an outage of
// the shared database: for each key, the document last loaded from or
// stored to the server with that revision's number and time, and a change
// saved here while the server could not be reached (pending), to be sent
// when it answers again. One file per key in a folder of the workstation's
// own (0700), each readable by its owner only (0600), replaced whole: a
// temporary file, synced, renamed over the old one.
//
// The files are read back by this workstation only, but they lie on its
// disk where anything may have changed them: Parse takes any text and
// answers false for one that is not a record it wrote.
#pragma once

#include "PeersExport.h"

#include <host/LocalDBManager.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace LocalDBLogical {

// A leaf of a settings document: a key of a group, or a top-level value
// that is not a group (empty key).
typedef std::pair<std::string, std::string> DocumentLeaf;  // group, key

struct MergeRecord {
  std::int64_t revision = 0;         // the merged document's revision
  std::int64_t pendingRevision = 0;  // the pending document's own, 0 when not stored apart
  std::string mergedAt;
  // One line for each field changed here and on the server.
  std::vector<std::string> conflicts;
};

struct CopyRecord {
  // The database the copy came from (its URI, password masked), so that a
  // copy of one database never stands in for another.
  std::string store;
  LocalConfigKey key;
  // What the server held when this workstation last loaded or stored it.
  std::string document;
  std::int64_t revision = 0;
  std::string storedAt;
  // A change saved here while the server could not be reached.
  bool hasPending = false;
  std::string pendingDocument;
  std::string pendingWorkstation;
  std::string pendingSince;
  // When each leaf of the pending document last changed here.
  std::map<DocumentLeaf, std::string> changedAt;
  // The merges this workstation made, newest last (the last 100).
  std::vector<MergeRecord> merges;
};

class ORQ_PEERS_API WorkstationCopy {
 public:
  static constexpr std::size_t kMergesKept = 100;

  // `folder` is made (0700) on the first write.
  explicit WorkstationCopy(const std::string& folder);

  const std::string& Folder() const;
  // The file that holds the copy of the key's settings in `store`.
  std::string PathFor(const std::string& store, const LocalConfigKey& key) const;
  // 0: `record` read; 1: no copy of the key from that store; -1: the file
  // cannot be read or is damaged (`error` says which).
  int Read(const std::string& store, const LocalConfigKey& key, CopyRecord& record,
           std::string& error) const;
  // Replaces the key's file crash-safely. False with `error`.
  bool Write(const CopyRecord& record, std::string& error) const;

  static std::string Serialize(const CopyRecord& record);
  // False for a text that is not a whole record.
  static bool Parse(const std::string& text, CopyRecord& record);

 private:
  std::string m_folder;
};

}  // namespace LocalDBLogical
