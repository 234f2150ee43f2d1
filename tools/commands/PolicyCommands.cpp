/*
 * Shows, changes and restores the site policy, a map from stored keys to locked values. The three
 * changing commands go through ChangePolicy, which reads the policy, applies a function to its
 * locks and stores the result, starting over when another change came between. Each then words its
 * answer from the locks that ChangePolicy found in force before. Setting locks first runs the
 * values through a scratch store, so what gets locked is the value as the plugin writes it.
 * History and restore describe differences with LockChanges.
 */
#include "PolicyCommands.h"

#include <JsonObjectText.h>
#include <SectionKeyTables.h>
#include <SitePolicy.h>
#include <StoredKeyValues.h>

#include <map>
#include <string>
#include <vector>

#include "AssignmentCheck.h"
#include "AuthorText.h"
#include "CommandArguments.h"
#include "CommandLine.h"
#include "FieldKeys.h"
#include "JsonOutput.h"
#include "ScratchAnswer.h"
#include "ScratchStore.h"
#include "SectionCatalog.h"
#include "SettingCommands.h"
#include "TextTable.h"
#include "ToolRun.h"

namespace Commands {

namespace {

using Locks = LocalDBLogical::SitePolicy::Locks;

// The tail of a refusal: ChangePolicy puts the command in front, as in "policy set changes the
// site policy of every user".
const char kChanging[] = "changes the site policy of every user";

// How often a change of the policy reads it again when another one was
// stored between its read and its store.
constexpr int kStoreAttempts = 5;

// ChangePolicy passes this text back to StorePolicy unaltered, as the policy its change is based
// on.
std::string PolicyText(ToolRun& run) {
  std::string text;
  if (run.Store().Workstation().Policy().QueryPolicy(text) != 0) {
    throw ToolError::Failed("cannot read the site policy: " + run.Store().LastError());
  }
  return text;
}

// The policy's revisions, newest first.
std::vector<LocalDBLogical::PolicyRevision> Revisions(ToolRun& run) {
  std::vector<LocalDBLogical::PolicyRevision> revisions;
  if (run.Store().Workstation().Policy().ListPolicyRevisions(revisions) != 0) {
    throw ToolError::Failed("cannot read the revisions of the site policy: " +
                            run.Store().LastError());
  }
  return revisions;
}

// A lock's value as a change names it: as `list` shows a value.
std::string ShownValue(const FieldKey& key, const Json::Value& value) {
  const std::string text = FieldKeys::ValueText(key, value);
  // Only a string in a text field is quoted. The quotes show where such a value ends, as it stands
  // next to " -> " and may be followed by ", " and the next change.
  return key.type == FieldType::Text && value.isString() ? QuotedText(text) : text;
}

// "SECTION.FIELD OLD -> NEW" for each field whose lock differs, in the
// order of `list`; "(unlocked)" where one of them does not lock it.
std::vector<std::string> LockChanges(const Locks& before, const Locks& after) {
  std::vector<std::string> changes;
  // Walks the table of known fields instead of the two maps. This gives the order, and a lock
  // whose stored key is not in the table is left out.
  for (const FieldKey& key : FieldKeys::All()) {
    const auto was = before.find(key.storedKey);
    const auto now = after.find(key.storedKey);
    const bool wasLocked = was != before.end();
    const bool nowLocked = now != after.end();
    if (!wasLocked && !nowLocked) continue;
    if (wasLocked && nowLocked && was->second == now->second) continue;
    changes.push_back(key.field + " " +
                      (wasLocked ? ShownValue(key, was->second) : std::string("(unlocked)")) +
                      " -> " +
                      (nowLocked ? ShownValue(key, now->second) : std::string("(unlocked)")));
  }
  return changes;
}

// Stores the policy that `change` makes of the one in force, read again
// where another change came between; the number of the revision stored, or
// 0 when the policy in force is that one already. The locks in force before
// it in `before`.
std::int64_t ChangePolicy(ToolRun& run, const char* command,
                          const std::function<Locks(const Locks&)>& change, Locks& before) {
  // Each pass applies the change to locks read afresh. If another run locks field B while this one
  // is adding A, the next pass starts with B locked and keeps it. The function passed in can
  // therefore be called several times and must work from its argument alone.
  for (int attempt = 1;; ++attempt) {
    const std::string current = PolicyText(run);
    // Overwritten on each pass, so after the return the caller holds the locks the last store call
    // was based on, which its messages need.
    before = LocalDBLogical::SitePolicy::LocksOf(current);
    const std::string next = LocalDBLogical::SitePolicy::TextOf(change(before));
    std::int64_t revision = 0;
    const int stored = run.Store().Workstation().Policy().StorePolicy(current, next, revision);
    // The answers of StorePolicy: 0 stored as a new revision, 1 the same policy already in force,
    // 2 the policy changed since it was read, anything else a refusal by the database.
    if (stored == 0) return revision;
    if (stored == 1) return 0;
    // With five attempts, the first four go round again on a 2 and the fifth gives up with the
    // error below.
    if (stored == 2 && attempt < kStoreAttempts) continue;
    if (stored == 2) {
      throw ToolError::Failed(std::string(command) +
                              ": the site policy kept changing while it was read; nothing was "
                              "changed");
    }
    throw run.DatabaseChangeRefused(std::string(command) + " " + kChanging);
  }
}

}  // namespace

// Goes through the known fields and prints those that have a lock. Values are text in both forms,
// so a locked number is a string in the JSON too. Without locks the text is empty and the JSON
// array is [].
CommandOutput Policy(ToolRun& run) {
  run.Open();
  const Locks locks = run.Locks();
  std::string lines;
  Json::Value listed(Json::arrayValue);
  for (const FieldKey& key : FieldKeys::All()) {
    const auto locked = locks.find(key.storedKey);
    if (locked == locks.end()) continue;
    const std::string value = FieldKeys::ValueText(key, locked->second);
    lines += key.field + " " + value + "\n";
    Json::Value entry(Json::objectValue);
    entry["field"] = key.field;
    entry["value"] = value;
    listed.append(entry);
  }
  if (run.Given().json) {
    Json::Value object(Json::objectValue);
    object["locks"] = listed;
    return CommandOutput::Text(JsonLine(object));
  }
  return CommandOutput::Text(lines);
}

// Works in three steps: resolve the names to keys, let the plugin check and write the values in a
// scratch store, then lock what it wrote. Nothing reaches the policy until all values are in hand,
// so one bad assignment stops the whole command.
CommandOutput PolicySet(ToolRun& run) {
  // The first argument is not an assignment and is skipped, so there must be at least one
  // argument.
  const std::vector<std::string> arguments(run.Arguments().begin() + 1, run.Arguments().end());
  const std::vector<std::vector<Assignment>> bySection = AssignmentsBySection(arguments);
  // The fields in the order given, the last value of each the one locked.
  std::vector<const FieldKey*> fields;
  // The index is also the section's position in SectionCatalog::All(), which gives the name. The
  // walk goes section by section, and within a section in the order its assignments stand.
  for (std::size_t i = 0; i < bySection.size(); ++i) {
    for (const Assignment& assignment : bySection[i]) {
      const std::string name = std::string(SectionCatalog::All()[i]->Name()) + "." + assignment.field;
      const FieldKey* key = FieldKeys::Find(name);
      // A setting can be assignable and still have no single key in the stored document. As locks
      // are held by stored key, there would be nothing to lock it under.
      if (key == nullptr) {
        throw ToolError::Failed(name + " is not one key of the stored document and cannot be "
                                       "locked");
      }
      // A field assigned twice is entered once, so it gets one lock and one line in the answer.
      if (std::find(fields.begin(), fields.end(), key) == fields.end()) fields.push_back(key);
    }
  }
  run.Open();
  // Checked as `set` checks a value, the plugin's own check included, on the
  // built-in defaults; the value locked is the one the plugin then writes.
  const ScratchAnswer answer = run.InScratchStore([&](ScratchStore& store) {
    std::vector<std::string> refusals = AssignmentCheck(store).Check(std::string(), bySection);
    if (!refusals.empty()) return ScratchAnswer::Refusals(std::move(refusals));
    // Saved only when the check refused nothing. The saved text is the source of the locked
    // values, so the check must leave the assigned values in this same store.
    return ScratchAnswer::Text(store.Save());
  });
  if (answer.state == ScratchAnswer::State::kRefused) {
    // All refusals are listed, one to a line, so that several wrong values can be corrected in one
    // go.
    std::string lines;
    for (const std::string& line : answer.refusals) lines += "\n  " + line;
    throw ToolError::Failed("policy set refused, nothing was changed:" + lines);
  }
  Json::Value written;
  if (!LocalDBLogical::ReadJsonObject(answer.text, written)) {
    throw ToolError::Failed("the plugin wrote no document to take the values to lock from");
  }
  Locks wanted;
  for (const FieldKey* key : fields) {
    const LocalConfigLogical::StoredKey* stored = LocalConfigLogical::FindStoredKey(key->storedKey);
    // An unknown stored key and a key missing from the written document both end as a null value
    // and get the same refusal.
    const Json::Value* value =
        stored == nullptr ? nullptr : LocalDBLogical::StoredKeyValue(written, *stored);
    if (value == nullptr) {
      throw ToolError::Failed("the plugin writes no value of " + key->field +
                              "; nothing was changed");
    }
    wanted[key->storedKey] = *value;
  }
  Locks before;
  ChangePolicy(
      run, "policy set",
      [&](const Locks& locks) {
        // Lays the wanted locks over those in force and leaves the rest alone. Locks a=1, b=2 with
        // b=3, c=4 wanted become a=1, b=3, c=4.
        Locks next = locks;
        for (const auto& lock : wanted) next[lock.first] = lock.second;
        return next;
      },
      before);
  std::string lines;
  for (const FieldKey* key : fields) {
    const Json::Value& value = wanted[key->storedKey];
    const auto was = before.find(key->storedKey);
    // Judged field by field, so one command can report both wordings. A field that was locked to
    // another value counts as newly locked.
    const bool already = was != before.end() && was->second == value;
    lines += key->field + (already ? " was already locked to " : " is locked to ") +
             FieldKeys::ValueText(*key, value) + "\n";
  }
  return CommandOutput::Text(lines);
}

// Checks all names before the store is opened, then removes the locks in a single change of the
// policy.
CommandOutput PolicyUnset(ToolRun& run) {
  std::vector<const FieldKey*> fields;
  for (std::size_t i = 1; i < run.Arguments().size(); ++i) {
    const std::string& name = run.Arguments()[i];
    const auto path = SplitFieldPath(name, "SECTION.FIELD");
    const SectionAccess& section = SectionCatalog::Find(path.first);
    const FieldKey* key = FieldKeys::Find(name);
    // The name must match the key's own spelling exactly, even if the lookup accepted it, and the
    // section must have the field.
    if (!section.HasField(path.second) || key == nullptr || key->field != name) {
      throw ToolError::Failed("no such field '" + name + "' to unlock (see 'localconfig policy')");
    }
    if (std::find(fields.begin(), fields.end(), key) == fields.end()) fields.push_back(key);
  }
  run.Open();
  Locks before;
  ChangePolicy(
      run, "policy unset",
      [&](const Locks& locks) {
        Locks next = locks;
        // Erasing a key that has no lock does nothing. If none of the fields was locked, the locks
        // stay as they were, and the answer says "was not locked" for each.
        for (const FieldKey* key : fields) next.erase(key->storedKey);
        return next;
      },
      before);
  std::string lines;
  for (const FieldKey* key : fields) {
    lines += key->field + (before.count(key->storedKey) != 0 ? " is no longer locked\n"
                                                              : " was not locked\n");
  }
  return CommandOutput::Text(lines);
}

CommandOutput PolicyHistory(ToolRun& run) {
  run.Open();
  const std::vector<LocalDBLogical::PolicyRevision> revisions = Revisions(run);
  TextTable table;
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    const auto& revision = revisions[i];
    // The next entry is the next older revision. The oldest one listed is compared with no locks
    // at all, so each field it locks appears as "(unlocked) -> VALUE".
    const Locks before = i + 1 < revisions.size()
                             ? LocalDBLogical::SitePolicy::LocksOf(revisions[i + 1].text)
                             : Locks();
    std::string changes;
    for (const std::string& change :
         LockChanges(before, LocalDBLogical::SitePolicy::LocksOf(revision.text))) {
      changes += (changes.empty() ? "" : ", ") + change;
    }
    // Also reached when two revisions differ only in stored keys that LockChanges does not know.
    if (changes.empty()) changes = "(no field changed)";
    table.AddRow({std::to_string(revision.number),
                  revision.storedAt.empty() ? "unknown" : revision.storedAt,
                  changes + "  " + AuthorText(revision.author)});
  }
  return CommandOutput::Text(table.Render());
}

// Takes the locks of an old revision and stores them as a new one, so the revisions in between
// remain in the history.
CommandOutput PolicyRestore(ToolRun& run) {
  const std::int64_t number = CommandLine::RevisionNumber(run.Arguments()[1], "policy restore");
  run.Open();
  const std::vector<LocalDBLogical::PolicyRevision> revisions = Revisions(run);
  const LocalDBLogical::PolicyRevision* found = nullptr;
  for (const auto& revision : revisions) {
    // Points into the vector, which must stay unchanged for as long as found is used.
    if (revision.number == number) found = &revision;
  }
  if (found == nullptr) {
    throw ToolError::Failed("the site policy has no revision " + std::to_string(number) +
                            " (see 'localconfig policy history')");
  }
  const Locks restored = LocalDBLogical::SitePolicy::LocksOf(found->text);
  Locks before;
  const std::int64_t stored = ChangePolicy(
      run, "policy restore", [&](const Locks&) { return restored; }, before);
  std::string lines;
  for (const std::string& change : LockChanges(before, restored)) lines += change + "\n";
  // A 0 means that the policy in force already had these locks, so no revision was made and there
  // is no new number to print.
  if (stored == 0) {
    return CommandOutput::Text("the site policy locks what revision " + std::to_string(number) +
                               " locked already; nothing was changed\n");
  }
  return CommandOutput::Text(lines + "restored revision " + std::to_string(number) +
                             " of the site policy (now revision " + std::to_string(stored) +
                             ")\n");
}

}  // namespace Commands
