/*
 * Reads and changes which fields are kept per workstation, sends on a change kept here, and
 * reports on the store and the local copy. Scope works in two passes: the arguments are all parsed
 * into moves, and only then does the run open and the moves are applied in the order given. Sync
 * turns the store's outcome into text or a ToolError. Status goes on when the store does not open,
 * and compares the copy's document with its pending one to print each changed field.
 */
#include "WorkstationCommands.h"

#include <DocumentFieldNames.h>
#include <DocumentMerge.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "CommandArguments.h"
#include "FieldKeys.h"
#include "PluginLog.h"
#include "SectionCatalog.h"
#include "TerminationSignals.h"
#include "ToolRun.h"

namespace Commands {

Needs ScopeNeeds(const Invocation& invocation) {
  // The field scopes are the site's, no user's: the list reads them, a
  // change takes the run's lock like any change.
  return invocation.arguments.empty() ? kStoreRead : kStore | kRunLock | kCommit;
}

CommandOutput Scope(ToolRun& run) {
  struct Move {
    std::string field;
    std::string storedKey;
    bool workstation;
  };
  std::vector<Move> moves;
  for (const std::string& argument : run.Arguments()) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      throw ToolError::Usage("expected SECTION.FIELD=workstation or SECTION.FIELD=roaming, not '" +
                             argument + "'");
    }
    const std::string field = argument.substr(0, equals);
    const auto path = SplitFieldPath(field, "SECTION.FIELD=workstation");
    const SectionAccess& section = SectionCatalog::Find(path.first);
    if (!section.HasField(path.second)) {
      throw ToolError::Failed("no such field '" + field + "' (see 'localconfig list " +
                              path.first + "')");
    }
    const std::string scope = argument.substr(equals + 1);
    if (scope != "workstation" && scope != "roaming") {
      throw ToolError::Failed(field + " is kept either per 'workstation' or 'roaming', not '" +
                              scope + "'");
    }
    // SetFieldScope works on a stored key, so a field that exists but maps to no single key is
    // refused here, while nothing has been changed yet.
    const std::string storedKey = FieldKeys::StoredKeyOf(field);
    if (storedKey.empty()) {
      throw ToolError::Failed(field + " is not one key of the stored document and cannot be kept "
                              "per workstation");
    }
    moves.push_back({field, storedKey, scope == "workstation"});
  }
  // moves is empty only when no argument was given, since each argument adds a move or throws.
  // That matches ScopeNeeds, which asks for no lock or commit in this case.
  if (moves.empty()) {
    run.Open();
    const std::set<std::string> fields = run.WorkstationFields();
    std::string lines;
    // Walking the field keys gives the lines their order and turns stored keys back into
    // SECTION.FIELD names.
    for (const FieldKey& key : FieldKeys::All()) {
      if (fields.count(key.storedKey) != 0) lines += key.field + "\n";
    }
    return CommandOutput::Text(lines);
  }
  run.Open();
  std::string lines;
  for (const Move& move : moves) {
    // A negative result is a failure, a positive one means the field already had this scope, and
    // zero means it was changed now.
    const int moved = run.Store().Workstation().SetFieldScope(move.storedKey, move.workstation);
    if (moved < 0) {
      if (run.Store().RefusedForPrivilege()) {
        throw run.DatabaseChangeRefused("scope changes where every user's fields are kept");
      }
      throw ToolError::Failed("cannot change the scope of " + move.field + ": " +
                              run.Store().LastError());
    }
    // Checked after each move, so that a termination signal stops the command by an exception
    // before the next field is touched.
    TerminationSignals::ThrowIfReceived();
    if (moved > 0) {
      lines += move.field + (move.workstation ? " was already kept per workstation\n"
                                              : " already roamed\n");
    } else if (move.workstation) {
      lines += move.field + " is now kept per workstation, each starting from its roaming value\n";
    } else {
      lines +=
          move.field + " roams now, with the value of workstation '" + run.Workstation() + "'\n";
    }
  }
  return CommandOutput::Text(lines);
}

CommandOutput Sync(ToolRun& run) {
  run.Open();
  LocalDBLogical::SyncOutcome outcome;
  {
    // What the log tells of the merge is this command's output.
    const PluginLog::LogFileOnly quiet;
    outcome = run.Store().SendPending(run.UserKey());
  }
  using State = LocalDBLogical::SyncOutcome::State;
  const std::string here = "this workstation ('" + run.Workstation() + "')";
  switch (outcome.state) {
    case State::NothingPending:
      return CommandOutput::Text("nothing of the settings of " + run.UserText() +
                                 " is pending on " + here + "\n");
    case State::Sent: {
      std::string lines;
      // Conflicts come ahead of the summary line, one line each.
      for (const std::string& line : outcome.conflicts) lines += line + "\n";
      lines += "sent the change kept on " + here + " for the settings of " + run.UserText() +
               " (now revision " + std::to_string(outcome.revision) +
               (outcome.merged ? ", merged with the changes stored meanwhile" : "") + ")\n";
      return CommandOutput::Text(lines);
    }
    case State::Unreachable:
      throw ToolError::Failed(outcome.error + "; the change kept on " + here +
                              " for the settings of " + run.UserText() + " is still pending");
    case State::Failed:
      // Leaves the switch for the throw below, which also tells the user that the change is still
      // pending.
      break;
  }
  throw ToolError::Failed("sending the change kept on " + here + " for the settings of " +
                          run.UserText() + " failed (" + outcome.error + "); it is still pending");
}

CommandOutput Status(ToolRun& run) {
  // Changes nothing: the copy is only read (the table's kCopyRead), the
  // store opened for reading here, since that it does not answer is part of
  // what status prints.
  run.Open();
  std::string answers = "yes";
  bool answered = true;
  // Only a ToolError counts as the store not answering; its text becomes part of the output and
  // the command carries on with the copy.
  try {
    run.Store().OpenForReading();
  } catch (const ToolError& error) {
    answers = std::string("no (") + error.what() + ")";
    answered = false;
  }
  // The copy shown is the user's settings too.
  if (answered) run.KeepToOwnRows();
  std::string lines = "store: " + run.Store().Name() + "\n" + "answers: " + answers + "\n" +
                      "workstation: " + run.Workstation() + "\n";
  LocalDBLogical::CopyRecord record;
  // Negative means the read failed, positive that there is no copy, and zero that record was
  // filled. Only the zero case goes past the return below, so record is not used unfilled.
  const int found = run.Store().ReadCopy(run.UserKey(), record);
  if (found < 0) throw ToolError::Failed(run.Store().LastError());
  const std::string path = run.Store().CopyPath(run.UserKey());
  if (found > 0) {
    lines += path.empty() ? "copy: none (the store is this workstation's own)\n"
                          : "copy: none for " + run.UserText() + "\n";
    lines += "pending: none\n";
    return CommandOutput::Text(lines);
  }
  lines += "copy: revision " + std::to_string(record.revision) + ", stored " +
           (record.storedAt.empty() ? std::string("at an unknown time") : record.storedAt) +
           ", in '" + path + "'\n";
  if (!record.hasPending) {
    lines += "pending: none\n";
  } else {
    std::map<LocalDBLogical::DocumentLeaf, Json::Value> before;
    std::map<LocalDBLogical::DocumentLeaf, Json::Value> after;
    LocalDBLogical::DocumentMerge::Leaves(record.document, before);
    LocalDBLogical::DocumentMerge::Leaves(record.pendingDocument, after);
    // A leaf that one side lacks comes back as a null value, so a field that was added or removed
    // by the pending save still gets a line with both an old and a new side.
    const auto valueIn = [](const std::map<LocalDBLogical::DocumentLeaf, Json::Value>& leaves,
                            const LocalDBLogical::DocumentLeaf& leaf) {
      const auto found = leaves.find(leaf);
      return found == leaves.end() ? Json::Value() : found->second;
    };
    const auto changed =
        LocalDBLogical::DocumentMerge::Changed(record.document, record.pendingDocument);
    for (const LocalDBLogical::DocumentLeaf& leaf : changed) {
      // A leaf without a change time of its own shows the time since when the save is pending.
      const auto at = record.changedAt.find(leaf);
      lines += "pending: " + LocalDBLogical::DocumentFieldName(leaf.first, leaf.second) + " " +
               LocalDBLogical::DocumentMerge::ValueText(valueIn(before, leaf)) + " -> " +
               LocalDBLogical::DocumentMerge::ValueText(valueIn(after, leaf)) + " (" +
               record.pendingWorkstation + ", " +
               (at == record.changedAt.end() ? record.pendingSince : at->second) + ")\n";
    }
    // Without this a pending save whose document equals the copy's would print no pending line at
    // all, which reads differently from 'pending: none'.
    if (changed.empty()) {
      lines += "pending: a save of " + record.pendingWorkstation + " since " +
               record.pendingSince + " that changed no field\n";
    }
  }
  return CommandOutput::Text(lines);
}

}  // namespace Commands
