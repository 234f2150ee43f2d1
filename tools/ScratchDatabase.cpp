/*
 * Keeps documents in a map by key and serves them through the table interface as well as through
 * Document and SetDocument, so what one way stores the other reads.
 */
#include "ScratchDatabase.h"

std::string ScratchDatabase::GetResourceName() { return "LocalDBManager"; }

std::string ScratchDatabase::GetPluginName() { return "LocalDBManager"; }

LocalDBLogical::ILocalConfigTable* ScratchDatabase::GetLocalConfigTable() { return this; }

int ScratchDatabase::QueryConfig(const LocalDBLogical::LocalConfigKey& key, std::string& text) {
  // A key without a document also gives 0, with empty text.
  text = Document(key);
  return 0;
}

int ScratchDatabase::InsertConfig(const LocalDBLogical::LocalConfigKey& key,
                                  const std::string& text) {
  SetDocument(key, text);
  return 0;
}

int ScratchDatabase::UpdateConfig(const LocalDBLogical::LocalConfigKey& key,
                                  const std::string& text) {
  // Insert and update act alike: either creates a missing key or replaces its text.
  SetDocument(key, text);
  return 0;
}

std::string ScratchDatabase::Document(const LocalDBLogical::LocalConfigKey& key) const {
  const auto found = m_documents.find(key);
  return found == m_documents.end() ? std::string() : found->second;
}

void ScratchDatabase::SetDocument(const LocalDBLogical::LocalConfigKey& key,
                                  const std::string& text) {
  m_documents[key] = text;
}
