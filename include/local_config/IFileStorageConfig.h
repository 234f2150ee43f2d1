// The file storage section (type 3): where recordings and snapshots go.
#pragma once

#include <cstdint>
#include <string>

#include <local_config/IBasicConfig.h>

namespace LocalConfigLogical {

// Default construction gives the built-in defaults. Both directories are
// UTF-8 text, empty by default.
struct FileStorageInfo {
  std::int32_t RecMaxSize = 1024;
  // Empty until a directory is set. ILocalConfig::PacketLocalConfigToJson takes this record by
  // non-const reference and puts fallback directories in place of missing ones, so hand it a copy
  // when the caller's record must stay as it was.
  std::string strRecPath;
  std::int32_t RecordNameFormat = 0;
  bool RecordDragEnable = true;
  std::int32_t RecordDragTime = 12;
  std::int32_t RecordSegTime = 12;
  std::int32_t RecordSegDevice = 6;
  std::int32_t RecordSegOnvifDevice = 3;
  std::int32_t Format = 1;
  std::string strPath;
  std::int32_t PicNameFormat = 0;
};

class ORQ_INTERFACE IFileStorageConfigObserver {
 public:
  struct Param {
    std::int32_t kind;
  };
  virtual void OnConfigChanged(const Param& param) = 0;

 protected:
  ~IFileStorageConfigObserver() = default;
};

class ORQ_INTERFACE IFileStorageConfig : public IBasicConfig {
 public:
  virtual std::int32_t SetConfig(const FileStorageInfo& config) = 0;
  // Sets the section's default record, which is separate from the built-in defaults above:
  // ILocalConfig::SetDefualtLocalConfigInfos supplies it from JSON, while
  // IBasicConfig::ResetConfig goes back to the built-in values.
  virtual std::int32_t SetDefaultConfig(const FileStorageInfo& config) = 0;
  virtual std::int32_t GetConfig(FileStorageInfo& out) = 0;
  virtual std::int32_t GetDefaultConfig(FileStorageInfo& out) = 0;
  virtual bool RegisterObserver(IFileStorageConfigObserver* observer) = 0;
  virtual bool UnregisterObserver(IFileStorageConfigObserver* observer) = 0;

 protected:
  ~IFileStorageConfig() = default;
};

}  // namespace LocalConfigLogical
