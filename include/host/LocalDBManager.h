// The local database peer ("LocalDBManager"): one settings document per key.
#pragma once

#include <string>
#include <utility>

#include <host/Export.h>
#include <host/PluginAPI.h>

namespace LocalDBLogical {

typedef std::pair<std::string, std::string> LocalConfigKey;  // first, second

class ORQ_INTERFACE ILocalConfigTable {
 public:
  // 0: `text` holds what is stored under the key, empty when nothing is.
  // Any other answer: the stored document could not be read.
  virtual int QueryConfig(const LocalConfigKey& key, std::string& text) = 0;
  // 0: stored.
  virtual int InsertConfig(const LocalConfigKey& key, const std::string& text) = 0;
  // 0: stored.
  virtual int UpdateConfig(const LocalConfigKey& key, const std::string& text) = 0;

 protected:
  ~ILocalConfigTable() = default;
};

class ORQ_INTERFACE ILocalDBManager : public OrqPluginAPI::IAbstractResourceManager {
 public:
  // Owned by the peer; null when the table is not available.
  virtual ILocalConfigTable* GetLocalConfigTable() = 0;
};

}  // namespace LocalDBLogical
