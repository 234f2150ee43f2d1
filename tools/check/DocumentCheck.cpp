#include "DocumentCheck.h"

#include <json/json.h>

#include "DocumentProbe.h"
#include "JsonDocumentCheck.h"
#include "JsonText.h"
#include "ScratchStore.h"
#include "XmlDocumentCheck.h"

DocumentCheck::DocumentCheck(ScratchStore& store) : m_store(store) {}

std::vector<Finding> DocumentCheck::Check(const std::string& text) {
  if (text.empty()) {
    return {{"document", "empty: the plugin takes it for nothing stored and stores the defaults"}};
  }
  DocumentProbe probe(m_store);
  const DocumentProbe::Reading reading = probe.Read(text);
  if (reading.loaded == 0) {
    return {{"document",
             "neither JSON nor the legacy XML form: the plugin cannot read it and replaces it by "
             "the defaults"}};
  }
  if (reading.loaded != 1) {
    return {{"document", "a legacy XML document without elements: the plugin cannot load it"}};
  }
  // Which form the plugin read: a text that parses as JSON cannot begin with
  // the "<" of the XML form, and an XML text cannot parse as JSON.
  Json::Value root;
  if (ParseJsonText(text, root)) return JsonDocumentCheck(probe, text, root, reading.written).Run();
  return XmlDocumentCheck(probe, text, reading.written).Run();
}

