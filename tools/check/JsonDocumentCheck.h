// The check of a document in the JSON form: the given document beside the
// one the plugin's store wrote back after loading it, group by group and key
// by key (see DocumentCheck).
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "DocumentCheck.h"
#include "DocumentProbe.h"

class JsonDocumentCheck {
 public:
  // `root` is `text` parsed; `written` what the store wrote back.
  JsonDocumentCheck(DocumentProbe& probe, const std::string& text, const Json::Value& root,
                    const Json::Value& written);

  // The findings in the order of their places.
  std::vector<Finding> Run();

 private:
  using Path = std::vector<std::string>;

  void CompareObject(const Path& path, const Json::Value& given, const Json::Value& written);
  void CompareValue(const Path& path, const Json::Value& given, const Json::Value& written);
  // Whether anything the store writes changes with the value at `path`.
  bool IsRead(const Path& path);
  void ReportMissing();
  // The earlier values of a key given twice in one group.
  void ReportShadowed();
  // Where a key or group that no section reads is likely meant to be.
  std::string Hint(const Path& path) const;
  void Add(const Path& path, const std::string& message);

  DocumentProbe& m_probe;
  const std::string& m_text;
  const Json::Value& m_root;
  const Json::Value& m_written;
  bool m_haveBaseline = false;
  Json::Value m_baseline;
  std::vector<Path> m_missing;
  std::vector<std::pair<Path, std::string>> m_findings;
};
