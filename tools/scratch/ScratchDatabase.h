// The "LocalDBManager" peer of a scratch store: the in-memory document table
// (MemoryDocumentTable), its own. Nothing it holds reaches a file;
// ScratchStore owns it.
#pragma once

#include <MemoryDocumentTable.h>
#include <host/LocalDBManager.h>

#include <string>

class ScratchDatabase : public LocalDBLogical::ILocalDBManager {
 public:
  std::string GetResourceName() override;
  std::string GetPluginName() override;
  LocalDBLogical::ILocalConfigTable* GetLocalConfigTable() override;

  LocalDBLogical::MemoryDocumentTable table;
};
