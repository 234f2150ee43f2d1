/*
 * Reduces documents to lists of field names and values as the plugin reads them, and compares two
 * such lists. Read loads each text into a scratch store and lists its fields, Encode and Decode
 * carry the result as JSON text, and Changes works on two of the lists. Read walks the sections in
 * catalog order for each document, which lets Changes match fields by position.
 */
#include "DocumentFields.h"

#include <json/json.h>

#include "JsonText.h"
#include "ScratchStore.h"
#include "SectionCatalog.h"
#include "ToolError.h"

std::vector<DocumentFields> DocumentFields::Read(ScratchStore& store,
                                                 const std::vector<std::string>& texts) {
  std::vector<DocumentFields> documents;
  for (const std::string& text : texts) {
    DocumentFields fields;
    // An empty text is not loaded at all; it stays unreadable, with no values, like a text that
    // Load does not answer with 1.
    fields.readable = !text.empty() && store.Load(text) == 1;
    if (fields.readable) {
      for (const SectionAccess* section : SectionCatalog::All()) {
        for (const FieldListing& field : section->List(store.Service())) {
          fields.values.emplace_back(field.name, field.current);
        }
      }
    }
    documents.push_back(fields);
  }
  return documents;
}

std::string DocumentFields::Encode(const std::vector<DocumentFields>& documents) {
  Json::Value list(Json::arrayValue);
  for (const DocumentFields& fields : documents) {
    Json::Value entry(Json::objectValue);
    // Decode relies on these same key names and on each pair being name first, value second.
    entry["readable"] = fields.readable;
    Json::Value& values = entry["values"] = Json::Value(Json::arrayValue);
    for (const auto& value : fields.values) {
      Json::Value pair(Json::arrayValue);
      pair.append(value.first);
      pair.append(value.second);
      values.append(pair);
    }
    list.append(entry);
  }
  return Json::writeString(Json::StreamWriterBuilder(), list);
}

std::vector<DocumentFields> DocumentFields::Decode(const std::string& text) {
  Json::Value list;
  if (!ParseJsonText(text, list) || !list.isArray()) {
    throw ToolError::Failed("the documents' fields came back in a form that cannot be read");
  }
  std::vector<DocumentFields> documents;
  for (const Json::Value& entry : list) {
    DocumentFields fields;
    fields.readable = entry["readable"].asBool();
    for (const Json::Value& pair : entry["values"]) {
      fields.values.emplace_back(pair[0].asString(), pair[1].asString());
    }
    documents.push_back(fields);
  }
  return documents;
}

std::vector<std::string> DocumentFields::Changes(const DocumentFields& before,
                                                 const DocumentFields& after) {
  std::vector<std::string> changes;
  // Pairs fields by index, up to the shorter list. A value going from 5 to 8 gives 'NAME 5 -> 8'.
  // An unreadable document has no values and so yields no change; callers must test readable
  // first.
  for (std::size_t i = 0; i < after.values.size() && i < before.values.size(); ++i) {
    if (before.values[i].second == after.values[i].second) continue;
    changes.push_back(after.values[i].first + " " + before.values[i].second + " -> " +
                      after.values[i].second);
  }
  return changes;
}
