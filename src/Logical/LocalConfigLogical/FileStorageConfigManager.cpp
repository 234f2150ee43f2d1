#include "FileStorageConfigManager.h"

#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <host/GlobalDataCenter.h>

#include "LogSource.h"

namespace LocalConfigLogical {

namespace {

using Row = KeyField<FileStorageInfo>;
using R = FileStorageInfo;

const char kSource[] = "src/Logical/LocalConfigLogical/FileStorageConfigManager";
const char kJsonWriter[] = "LocalConfigLogical::FileStorageConfigManager::PacketJsonValue";
const char kXmlWriter[] = "LocalConfigLogical::FileStorageConfigManager::PacketXmlDoc";
const char* const kGroup = kFileStorageGroup;

const KeyTable<FileStorageInfo>& kTable = FileStorageKeyTable();

enum class Existence { Exists, Missing, Unknown };

// Never throws: a path whose status cannot be determined (a symbolic-link
// loop, a name too long, no permission) is neither known to exist nor known
// to be missing.
Existence PathExistence(const std::string& path) {
  // No name on disk holds a NUL: asked about such a text, the system would
  // answer for the part before it, another path.
  if (path.empty() || path.find('\0') != std::string::npos) return Existence::Missing;
  boost::system::error_code error;
  const boost::filesystem::file_status status =
      boost::filesystem::status(boost::filesystem::path(path), error);
  if (boost::filesystem::exists(status)) return Existence::Exists;
  if (status.type() == boost::filesystem::file_not_found) return Existence::Missing;
  return Existence::Unknown;
}

std::string LocalDataDir() {
  return Common::CGlobalDataCenter::GetInstance()->GetLocalDataDirPath_UTF8();
}

// Replaces an empty or missing directory of `record` by its fallback under
// the local data directory. A directory whose existence cannot be told is
// kept: it may well be usable by the time a recording starts, and replacing
// it would silently move the user's files elsewhere.
void CheckDirectory(const Row& row, const char* function, FileStorageInfo& record) {
  std::string& path = record.*row.textMember;
  const bool missing = PathExistence(path) == Existence::Missing;
  if (row.textMember == &R::strRecPath) {
    if (missing) {
      LC_LOG(kSource, function, 4, "filePath[%s] is not exist.", path.c_str());
      LC_LOG(kSource, function, 4, "m_fileStorageInfo.strRecPath[%s], use default path!!!!!",
             path.c_str());
      path = LocalDataDir() + "/Record";
    } else {
      LC_LOG(kSource, function, 4, "filePath[%s] exist.", path.c_str());
    }
  } else {
    if (missing) {
      LC_LOG(kSource, function, 4, "filePicPath[%s] is not exist.", path.c_str());
      LC_LOG(kSource, function, 5, "m_fileStorageInfo.strPath[%s], use default path!!!!!",
             path.c_str());
      path = LocalDataDir() + "/Picture/";
    } else {
      LC_LOG(kSource, function, 4, "filePicPath[%s] exist.", path.c_str());
    }
  }
}

}  // namespace

const KeyTable<FileStorageInfo>& FileStorageConfigManager::Keys() { return kTable; }

std::int32_t FileStorageConfigManager::PacketJsonValue(Json::Value& doc) {
  return PacketJsonValue(doc, m_current);
}

std::int32_t FileStorageConfigManager::PacketJsonValue(Json::Value& doc, FileStorageInfo& config) {
  EnsureJsonGroups(doc, kGroups);
  for (const Row& row : kTable) {
    if (row.Has(kDirectoryPath)) CheckDirectory(row, kJsonWriter, config);
    WriteJsonKey(row, doc, config);
  }
  return 0;
}

std::int32_t FileStorageConfigManager::PacketXmlDoc(pugi::xml_node& parent) {
  const pugi::xml_node group = ChildElement(parent, kGroup);
  for (const Row& row : kTable) {
    if (row.Has(kDirectoryPath)) CheckDirectory(row, kXmlWriter, m_current);
    WriteXmlKey(row, group, m_current);
  }
  return 0;
}

}  // namespace LocalConfigLogical
