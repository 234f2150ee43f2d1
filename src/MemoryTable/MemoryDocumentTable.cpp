/*
 * Reads and writes go straight to one ordered map, so a query sees at once what an earlier write
 * or a direct change of the map left there.
 */
#include "MemoryDocumentTable.h"

namespace LocalDBLogical {

int MemoryDocumentTable::QueryConfig(const LocalConfigKey& key, std::string& text) {
  const auto found = documents.find(key);
  if (found == documents.end()) {
    text.clear();
  } else {
    text.assign(found->second);
  }
  return 0;
}

int MemoryDocumentTable::InsertConfig(const LocalConfigKey& key, const std::string& text) {
  // A key already stored is overwritten rather than refused, so inserting twice keeps the later
  // text.
  documents[key] = text;
  return 0;
}

int MemoryDocumentTable::UpdateConfig(const LocalConfigKey& key, const std::string& text) {
  documents[key] = text;
  return 0;
}

std::string MemoryDocumentTable::Document(const LocalConfigKey& key) const {
  const auto found = documents.find(key);
  return found == documents.end() ? std::string() : found->second;
}

}  // namespace LocalDBLogical
