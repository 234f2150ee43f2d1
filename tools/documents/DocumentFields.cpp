/*
 * Turns stored settings documents into flat lists of field names and value texts, and compares two
 * such lists. Read loads the texts one after another into the same scratch store and lists the
 * catalog's sections after each load. AddWorkstationValues can then append values taken from the
 * stored text itself, and Changes pairs two lists purely by name.
 */
#include "DocumentFields.h"

#include <json/json.h>

#include <WorkstationDocument.h>

#include <map>
#include <set>

#include "FieldKeys.h"
#include "ScratchStore.h"
#include "SectionCatalog.h"
#include "ValueText.h"

std::vector<DocumentFields> DocumentFields::Read(ScratchStore& store,
                                                 const std::vector<std::string>& texts,
                                                 bool asList) {
  std::vector<DocumentFields> documents;
  for (const std::string& text : texts) {
    DocumentFields fields;
    // An unreadable text still gets an entry, without values, so the result at index i belongs to
    // the text at index i.
    fields.readable = !text.empty() && store.Load(text) == 1;
    if (fields.readable) {
      if (asList) store.Service().LoadAlarmTypeInfo();
      for (const SectionAccess* section : SectionCatalog::All()) {
        for (const FieldListing& field : section->List(store.Service())) {
          fields.values.emplace_back(field.name, field.current);
          if (field.differs) ++fields.differing;
        }
      }
    }
    documents.push_back(fields);
  }
  return documents;
}

std::string DocumentFields::RoamingText(const std::string& stored) {
  return LocalDBLogical::WorkstationDocument::ForWorkstation(stored, std::string(), {});
}

namespace {

std::string WorkstationValueText(const Json::Value& value) {
  if (value.isString()) return QuotedText(value.asString());
  if (value.isBool()) return BoolText(value.asBool());
  if (value.isIntegral()) return value.asString();
  // Null, fractions, arrays and objects end up here; the empty indentation keeps their JSON on one
  // line.
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

}  // namespace

void DocumentFields::AddWorkstationValues(const std::string& stored, DocumentFields& fields) {
  if (!fields.readable) return;
  for (const auto& workstation : LocalDBLogical::WorkstationDocument::Values(stored)) {
    for (const auto& value : workstation.second) {
      const std::string field = FieldKeys::FieldOf(value.first);
      if (field.empty()) continue;
      // The suffix keeps these apart from the plain field in Changes: RecordConfig.RecPath of WS1
      // becomes "FileStorage.strRecPath [WS1]".
      fields.values.emplace_back(field + " [" + workstation.first + "]",
                                 WorkstationValueText(value.second));
    }
  }
}

std::vector<ValueChange> DocumentFields::Changes(const DocumentFields& before,
                                                 const DocumentFields& after) {
  static const std::string kNone = "(none)";
  std::map<std::string, std::string> earlier(before.values.begin(), before.values.end());
  std::set<std::string> named;
  std::vector<ValueChange> changes;
  for (const auto& value : after.values) {
    named.insert(value.first);
    const auto old = earlier.find(value.first);
    const std::string& was = old != earlier.end() ? old->second : kNone;
    if (was != value.second) changes.push_back({value.first, was, value.second});
  }
  // Catches what the first loop cannot see: from A=1, B=2 to A=3, C=4 the result is A 1 -> 3, C
  // (none) -> 4, then B 2 -> (none).
  for (const auto& value : before.values) {
    if (named.count(value.first) == 0) {
      changes.push_back({value.first, value.second, kNone});
    }
  }
  return changes;
}
