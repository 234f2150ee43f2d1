// How messages of the peers name a leaf of a settings document: the
// "SECTION.FIELD" name of the record field that the plugin reads from it
// (the name the tool takes and prints), e.g. RealMonitorInfo/
// PreviewWndSplitNum is "Video.PreviewWndSplitNum". This is the one place
// where the peers turn a group and key into a field's name.
#pragma once

#include <string>

namespace LocalDBLogical {

// "SECTION.FIELD" for a known key; "GROUP.KEY" for one that no section reads
// (or "GROUP" for a top-level value that is not a group, `key` empty).
std::string DocumentFieldName(const std::string& group, const std::string& key);

}  // namespace LocalDBLogical
