// How a stored settings document keeps the values of workstation fields:
// fields that name things of one machine (a storage folder) rather than
// preferences of the operator, so that each workstation of a shared database
// keeps its own value. The stored JSON document holds, besides the groups
// the plugin writes, the member "WorkstationValues": for each workstation
// name an object of its own values, by stored key name ("RecordConfig.RecPath",
// see StoredKey). The group's own value of such a field is the value that a
// workstation without one of its own reads: the roaming value the field had
// when it became the workstation's, or none (the plugin then reads the key
// as missing, which for a storage path gives its fallback folder).
//
// Because the values live inside the stored text, every revision carries
// them, and the history tells which workstation changed what. The plugin
// reads nothing of the member: the peer hands it the document as one
// workstation reads it (ForPlugin, ForWorkstation) and splits what it writes
// (ForStore).
//
// Only JSON objects are split; any other text (the legacy XML form, a text
// that does not parse) passes through unchanged. A JSON document stored over
// a legacy one takes the legacy texts of the workstation fields as its
// groups' values. Stateless; no function throws.
#pragma once

#include "PeersExport.h"

#include <json/json.h>

#include <map>
#include <set>
#include <string>

namespace LocalDBLogical {

class ORQ_PEERS_API WorkstationDocument {
 public:
  // The member of the stored document that holds the workstations' values.
  static const char kMember[];

  // `stored` as `workstation` reads it: its own value of each of `fields`
  // (stored key names) in place of the group's, and the member removed.
  // A text with nothing to change is returned as it is.
  static std::string ForWorkstation(const std::string& stored, const std::string& workstation,
                                    const std::set<std::string>& fields);
  // `stored` as the plugin at `workstation` loads it: ForWorkstation's
  // text as far as a reader that looks its groups up by name reads it. The
  // member is cut out and the workstation's own values put in place; the
  // rest keeps its bytes, so that a reload does not write the whole
  // document out again. A text without the member is returned as it is;
  // one whose changes cannot be made in place (the member first, an
  // EnableIvs object to be made, the name twice, a text with \u escapes,
  // which may spell the name) is ForWorkstation's.
  static std::string ForPlugin(const std::string& stored, const std::string& workstation,
                               const std::set<std::string>& fields);
  // What to store when `workstation` writes `written` over `previous`: the
  // values of `fields` in `written` become its own, the groups keep the
  // values of `previous`, and the other workstations' values of `previous`
  // stay. Values of fields that are no longer the workstation's are
  // dropped. A `written` that is no JSON object is returned as it is.
  static std::string ForStore(const std::string& written, const std::string& previous,
                              const std::string& workstation, const std::set<std::string>& fields);
  // `stored` with `field` no longer kept per workstation: the value that
  // `workstation` reads becomes the group's, and no workstation keeps one.
  static std::string WithRoamingField(const std::string& stored, const std::string& workstation,
                                      const std::string& field);
  // The workstations' own values in `stored`: workstation, then stored key
  // name, then the value. Empty for a text without them.
  static std::map<std::string, std::map<std::string, Json::Value>> Values(
      const std::string& stored);
  // Whether `text` is a JSON object that the split applies to.
  static bool IsJsonObject(const std::string& text);
};

}  // namespace LocalDBLogical
