// What the site policy (see SitePolicyStore.h) does to the documents that
// the plugin reads and writes, worked on the texts: a lock puts the
// policy's value into the document every user reads, while the document
// stored keeps the user's own value underneath, which is what they read
// again once the field is unlocked. Stateless; no function throws.
#pragma once

#include "PeersExport.h"

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

namespace LocalDBLogical {

class ORQ_PEERS_API SitePolicy {
 public:
  // The locked fields, by stored key name ("AlarmLink.EnableAlarmSound",
  // see StoredKey), with their values.
  using Locks = std::map<std::string, Json::Value>;

  // The locks of a policy's text: each key that a section writes and the
  // text holds. None for an empty text, or one that is no JSON object (a
  // policy edited by hand past the tool); keys that no section writes, and
  // values that are objects or arrays, lock nothing.
  static Locks LocksOf(const std::string& text);
  // The text of a policy of `locks`: its groups and keys in the order of
  // the key tables, written as the plugin writes a document; empty for no
  // lock.
  static std::string TextOf(const Locks& locks);
  // `document` (as a workstation reads it) with the locked values in place
  // of its own. A text with nothing to change, or that is no JSON object
  // (a legacy XML document), is returned as it is.
  static std::string Apply(const std::string& document, const Locks& locks);
  // What to store when a writer writes `written`, having read `own` (the
  // stored document as its workstation reads it, before the policy): each
  // locked key keeps its value in `own`, or none where `own` holds none.
  // Where `own` is no JSON object (nothing stored yet, a legacy document)
  // the written values stay: there is no own value to keep. `overridden`:
  // the locked keys whose written value is not the policy's, in the order
  // of the key tables; the writer believes they hold what it wrote.
  static std::string KeepOwn(const std::string& written, const std::string& own,
                             const Locks& locks, std::vector<std::string>& overridden);
};

}  // namespace LocalDBLogical
