// A settings document table held in memory: each key's document, by key,
// and every write stores. For hosts that must not touch a database: the
// tool's scratch store, and the hosts of the tests and the benchmarks, which
// layer what they count or refuse on its calls (an override that calls the
// one here). Nothing it holds reaches a file; its owner owns it, and it
// holds no lock (one thread at a time).
#pragma once

#include <host/LocalDBManager.h>

#include <map>
#include <string>

namespace LocalDBLogical {

class MemoryDocumentTable : public ILocalConfigTable {
 public:
  MemoryDocumentTable() = default;
  MemoryDocumentTable(const MemoryDocumentTable&) = delete;
  MemoryDocumentTable& operator=(const MemoryDocumentTable&) = delete;
  virtual ~MemoryDocumentTable() = default;

  // 0, with the key's document in `text` (written into the caller's
  // buffer, as a database row is read), empty when there is none.
  int QueryConfig(const LocalConfigKey& key, std::string& text) override;
  // 0: `text` is the key's document now, whether one was stored or not.
  int InsertConfig(const LocalConfigKey& key, const std::string& text) override;
  int UpdateConfig(const LocalConfigKey& key, const std::string& text) override;

  // The document stored under `key`; empty when there is none (and none
  // is made).
  std::string Document(const LocalConfigKey& key) const;

  // Every key's document: what the host seeds before a load and reads
  // after a save, past the calls above.
  std::map<LocalConfigKey, std::string> documents;
};

}  // namespace LocalDBLogical
