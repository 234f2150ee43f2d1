// The file storage section's facade: IFileStorageConfig over a
// FileStorageConfigManager that the store owns. Without a manager it answers
// -1 from its int32 operations (but GetConfigType) and false from
// NotifyChanged.
#pragma once

#include <cstdint>

#include <json/json.h>

#include <local_config/IFileStorageConfig.h>

#include "ConfigFacade.h"
#include "FileStorageConfigManager.h"

namespace LocalConfigLogical {

class FileStorageConfig final
    : public ConfigFacade<IFileStorageConfig, FileStorageConfigManager, FileStorageInfo,
                          IFileStorageConfigObserver, FileStorage> {
 public:
  using ConfigFacade::ConfigFacade;
  using ConfigFacade::PacketJsonValue;

  std::int32_t SetConfig(const FileStorageInfo& config) override;

  bool NotifyChanged();
  // `config` receives the fallback directories that were written.
  std::int32_t PacketJsonValue(Json::Value& doc, FileStorageInfo& config);
};

}  // namespace LocalConfigLogical
