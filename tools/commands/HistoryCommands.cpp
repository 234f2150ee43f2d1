/*
 * Lists, compares and restores the stored revisions of one user's settings. The code relies on
 * run.Revisions() giving the newest first: the front element is the current revision, and the
 * element after a revision is the one it replaced. Revision texts are turned into DocumentFields,
 * each with a readable flag that must be looked at before two of them are compared. Comparisons
 * pass the older side first, and the resulting changes are printed as text or as JSON. Restoring
 * stores the old text again through the normal path and commits it.
 */
#include "HistoryCommands.h"

#include <string>
#include <vector>

#include "AuthorText.h"
#include "CommandLine.h"
#include "DocumentCheck.h"
#include "DocumentFields.h"
#include "JsonOutput.h"
#include "ScratchAnswer.h"
#include "ScratchStore.h"
#include "TextTable.h"
#include "ToolRun.h"

namespace Commands {

namespace {

// Shared by Diff and Restore, so both refuse in the same words. For revision 7 the message names
// the command 'localconfig dump --revision 7', which still gives the text.
std::string UnreadableRevision(std::int64_t number) {
  const std::string n = std::to_string(number);
  return "revision " + n +
         " is unreadable: the plugin cannot read it and would replace it by the defaults "
         "(its text: 'localconfig dump --revision " +
         n + "')";
}

// The changes as --json writes them, each value as the text prints it.
Json::Value ChangesArray(const std::vector<ValueChange>& changes) {
  // Created as an array, so that no changes are written as [] and not as null.
  Json::Value array(Json::arrayValue);
  for (const ValueChange& change : changes) {
    Json::Value entry(Json::objectValue);
    entry["field"] = change.field;
    entry["old"] = change.before;
    entry["new"] = change.after;
    array.append(entry);
  }
  return array;
}

}  // namespace

Needs HistoryNeeds(const Invocation& invocation) {
  // --keep is a setting of the database, no user's; the list is a read of
  // the user's rows, or of this workstation's copy while the server is away.
  return invocation.hasKeep ? kDatabase : kCopyRead | kStoreRead | kUserRows;
}

// With --keep it sets the limit and returns without listing anything. Otherwise it reads all texts
// first and then describes each revision by comparing it with the next older one.
CommandOutput History(ToolRun& run) {
  run.Open();
  if (run.Given().hasKeep) {
    if (run.Store().History().SetHistoryKeep(run.Given().keep) != 0) {
      throw run.DatabaseChangeRefused("history --keep changes every user's history");
    }
    return CommandOutput::Text("the " + run.Store().Name() + " keeps " +
                               std::to_string(run.Given().keep) +
                               (run.Given().keep == 1 ? " revision" : " revisions") +
                               " of each user's settings besides the current document\n");
  }
  const std::vector<LocalDBLogical::ConfigRevision> revisions = run.Revisions();
  std::vector<std::string> texts;
  // Texts are pushed in the order of the revisions, so that fields[i] below belongs to
  // revisions[i].
  for (const auto& revision : revisions) texts.push_back(run.RevisionText(revision.number));
  const std::vector<DocumentFields> fields = run.RevisionFields(texts);
  Json::Value listed(Json::arrayValue);
  // One line per revision and nothing else, so that scripts can read it:
  // the author follows the changes, two spaces after them, outside the
  // table's columns so that those stay as they are.
  TextTable table;
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    const auto& revision = revisions[i];
    // The last entry has nothing older to compare with, so this case must be ruled out before
    // fields[i + 1] is read. With three revisions, entries 0 and 1 are compared with 1 and 2, and
    // entry 2 is the oldest.
    const bool oldest = i + 1 == revisions.size();
    std::vector<ValueChange> changed;
    std::string changes;
    if (!fields[i].readable) {
      changes = "unreadable";
    } else if (oldest) {
      // Only number 1 is a true beginning. If the list ends at revision 4, that line says that
      // earlier revisions were not kept.
      changes = revision.number == 1 ? "(first revision)" : "(earlier revisions not kept)";
    } else if (!fields[i + 1].readable) {
      changes = "(after an unreadable revision)";
    } else {
      // The older revision goes first, so that "before" is the replaced value and "after" the one
      // this revision stored.
      changed = DocumentFields::Changes(fields[i + 1], fields[i]);
      for (const ValueChange& change : changed) {
        changes += (changes.empty() ? "" : ", ") + change.Text();
      }
      if (changes.empty()) changes = "(no field changed)";
    }
    // Put in front of whatever was chosen above, the bracketed remarks included, so a line can
    // read "merged: (no field changed)".
    if (revision.merged) {
      changes = "merged" +
                (revision.mergedBy.empty() ? std::string() : " at " + revision.mergedBy) + ": " +
                changes;
    }
    // JSON leaves out the bracketed remarks: "changes" is then an empty array, and "first" and
    // "readable" tell why. For an entry after an unreadable one, the reason is the "readable" of
    // the next entry in the list.
    if (run.Given().json) {
      Json::Value entry(Json::objectValue);
      entry["revision"] = static_cast<Json::Int64>(revision.number);
      entry["storedAt"] = revision.storedAt;
      entry["size"] = static_cast<Json::Int64>(revision.size);
      entry["first"] = oldest;
      entry["readable"] = fields[i].readable;
      // The reference points into entry, so the four members must be filled in before entry is
      // appended to the list, which takes a copy.
      Json::Value& author = entry["author"] = Json::Value(Json::objectValue);
      author["user"] = revision.author.user;
      author["workstation"] = revision.author.workstation;
      author["program"] = revision.author.program;
      author["role"] = revision.author.role;
      entry["changes"] = ChangesArray(changed);
      listed.append(entry);
      continue;
    }
    table.AddRow({std::to_string(revision.number),
                  revision.storedAt.empty() ? "unknown" : revision.storedAt,
                  std::to_string(revision.size), changes + "  " + AuthorText(revision.author)});
  }
  if (run.Given().json) {
    Json::Value object(Json::objectValue);
    object["user"] = run.UserKey().first;
    object["server"] = run.UserKey().second;
    object["revisions"] = listed;
    return CommandOutput::Text(JsonLine(object));
  }
  return CommandOutput::Text(table.Render());
}

// Takes none, one or two revision numbers and fills up the missing ones from the list. The numbers
// are parsed before the store is opened, so a malformed one fails early.
CommandOutput Diff(ToolRun& run) {
  const std::vector<std::string>& arguments = run.Arguments();
  std::vector<std::int64_t> numbers;
  for (const std::string& argument : arguments) {
    numbers.push_back(CommandLine::RevisionNumber(argument, "diff"));
  }
  run.Open();
  const std::vector<LocalDBLogical::ConfigRevision> revisions = run.Revisions();
  if (numbers.empty()) {
    if (revisions.size() < 2) {
      throw ToolError::Failed("the settings of " + run.UserText() +
                              " have no revision before the current one");
    }
    // With revisions 9, 8 and 7 stored, no argument gives 8 here and the next step adds 9. A
    // single argument 7 compares 7 with 9. Two arguments are taken in the order given, so a newer
    // one first shows the changes backwards.
    numbers.push_back(revisions[1].number);
  }
  if (numbers.size() == 1) numbers.push_back(revisions.front().number);
  const std::vector<std::string> texts = {run.RevisionText(numbers[0]),
                                          run.RevisionText(numbers[1])};
  const std::vector<DocumentFields> fields = run.RevisionFields(texts);
  for (std::size_t i = 0; i < 2; ++i) {
    if (!fields[i].readable) throw ToolError::Failed(UnreadableRevision(numbers[i]));
  }
  const std::vector<ValueChange> changes = DocumentFields::Changes(fields[0], fields[1]);
  if (run.Given().json) {
    Json::Value object(Json::objectValue);
    object["from"] = static_cast<Json::Int64>(numbers[0]);
    object["to"] = static_cast<Json::Int64>(numbers[1]);
    object["changes"] = ChangesArray(changes);
    return CommandOutput::Text(JsonLine(object));
  }
  // Two revisions with equal fields give an empty output, not a message; with --json they give an
  // empty "changes" array.
  std::string lines;
  for (const ValueChange& change : changes) lines += change.Text() + "\n";
  return CommandOutput::Text(lines);
}

// Tries the old text in a scratch store first and stores it for the user only if it loads there.
CommandOutput Restore(ToolRun& run) {
  const std::int64_t number = CommandLine::RevisionNumber(run.Arguments()[0], "restore");
  run.OpenStore();
  // The revision as this workstation read it: stored through the table, it
  // changes this workstation's own values and leaves the others' as they are.
  const std::string text = run.RevisionAsWorkstation(number);
  const ScratchAnswer answer = run.InScratchStore([&](ScratchStore& store) {
    // Only a result of 1 counts as read; everything else becomes the unreadable answer, which is
    // turned into an error after the scratch store is done with.
    if (store.Load(text) != 1) return ScratchAnswer::Unreadable();
    return ScratchAnswer::Findings(DocumentCheck(store).Check(text));
  });
  if (answer.state == ScratchAnswer::State::kUnreadable) {
    throw ToolError::Failed(UnreadableRevision(number));
  }
  run.ReportFindings("revision " + std::to_string(number), answer.findings);
  // The full open comes after the check, so an unreadable revision is refused while only OpenStore
  // has run.
  run.Open();
  run.StoreDocument(text, "revision " + std::to_string(number));
  // Ends its run itself: what it prints is the revision the commit made.
  run.CommitRun();
  // Listed again after the commit, because the front entry must be the revision now in force, not
  // the one that was current before.
  const std::vector<LocalDBLogical::ConfigRevision> revisions = run.Revisions();
  return CommandOutput::Text("restored revision " + std::to_string(number) +
                             " as the settings of " + run.UserText() + " (now revision " +
                             std::to_string(revisions.front().number) + ")\n");
}

}  // namespace Commands
