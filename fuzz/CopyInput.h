// What the workstation-copy fuzz target checks for one input, shared with
// the ordinary tests that replay its seeds: any bytes as a copy file are
// either refused or a record that writes back to text that reads as the same
// record, and the documents it holds go through the field-by-field merge.
#pragma once

#include <DocumentMerge.h>
#include <WorkstationCopy.h>

#include <cstdlib>
#include <string>

namespace fuzz_inputs {

inline void WorkstationCopyRecord(const std::string& text) {
  LocalDBLogical::CopyRecord record;
  if (!LocalDBLogical::WorkstationCopy::Parse(text, record)) return;
  const std::string written = LocalDBLogical::WorkstationCopy::Serialize(record);
  LocalDBLogical::CopyRecord again;
  if (!LocalDBLogical::WorkstationCopy::Parse(written, again) ||
      LocalDBLogical::WorkstationCopy::Serialize(again) != written) {
    std::abort();
  }
  const auto at = [&record](const LocalDBLogical::DocumentLeaf& leaf) {
    const auto found = record.changedAt.find(leaf);
    return found == record.changedAt.end() ? record.pendingSince : found->second;
  };
  const LocalDBLogical::MergeOutcome merged = LocalDBLogical::DocumentMerge::Merge(
      record.document, record.pendingDocument, record.document, at, at);
  // Against an unchanged server the merge is the pending document itself.
  if (merged.merged && !merged.conflicts.empty()) std::abort();
  LocalDBLogical::DocumentMerge::Changed(record.document, record.pendingDocument);
}

}  // namespace fuzz_inputs
