// The "LocalDBManager" peer of a scratch store: one in-memory document table,
// its own table. Nothing it holds reaches a file; ScratchStore owns it.
#pragma once

#include <host/LocalDBManager.h>

#include <map>
#include <string>

class ScratchDatabase : public LocalDBLogical::ILocalDBManager,
                        public LocalDBLogical::ILocalConfigTable {
 public:
  std::string GetResourceName() override;
  std::string GetPluginName() override;
  LocalDBLogical::ILocalConfigTable* GetLocalConfigTable() override;

  int QueryConfig(const LocalDBLogical::LocalConfigKey& key, std::string& text) override;
  int InsertConfig(const LocalDBLogical::LocalConfigKey& key, const std::string& text) override;
  int UpdateConfig(const LocalDBLogical::LocalConfigKey& key, const std::string& text) override;

  // The document stored under `key`; empty when there is none.
  std::string Document(const LocalDBLogical::LocalConfigKey& key) const;
  void SetDocument(const LocalDBLogical::LocalConfigKey& key, const std::string& text);

 private:
  std::map<LocalDBLogical::LocalConfigKey, std::string> m_documents;
};
