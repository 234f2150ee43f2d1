// How messages of the peers name a leaf of a settings document, e.g. a
// field changed both at this workstation and on the server. The peers know
// the stored document only, so they name a leaf by its group and key
// ("RealMonitorInfo.PreviewWndSplitNum"); a host that knows the names its
// users give the fields (the tool's "Video.PreviewWndSplitNum") installs
// them once, before the peers are used, and every message takes them.
#pragma once

#include "PeersExport.h"

#include <functional>
#include <string>

namespace LocalDBLogical {

// The host's names: given "GROUP.KEY" (or "GROUP" for a top-level value
// that is not a group), the field's name, or an empty text where it has
// none. Not thread-safe: called before any peer is opened.
ORQ_PEERS_API void NameDocumentFieldsBy(std::function<std::string(const std::string& storedKey)> namer);

// The host's name of the leaf where it has one, else "GROUP.KEY" (or
// "GROUP" for a top-level value, `key` empty).
ORQ_PEERS_API std::string DocumentFieldName(const std::string& group, const std::string& key);

}  // namespace LocalDBLogical
