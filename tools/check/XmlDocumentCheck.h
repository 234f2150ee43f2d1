// The check of a document in the legacy XML form: each key element (a child
// of a top-level element) beside the value of that name in the JSON document
// the plugin's store wrote back after loading it (see DocumentCheck). The
// legacy form knows a key by its name alone, whatever group it stands in.
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "DocumentCheck.h"
#include "DocumentProbe.h"

class XmlDocumentCheck {
 public:
  XmlDocumentCheck(DocumentProbe& probe, const std::string& text, const Json::Value& written);

  // The findings in document order.
  std::vector<Finding> Run();

 private:
  // Whether anything the store writes changes with the key element at
  // these positions (among the document's nodes, then the group's).
  bool IsRead(std::size_t group, std::size_t key);

  DocumentProbe& m_probe;
  const std::string& m_text;
  // Each key name the writer produced, with its value (the first group's
  // when a name stands in two).
  std::map<std::string, Json::Value> m_known;
  bool m_haveBaseline = false;
  Json::Value m_baseline;
};
