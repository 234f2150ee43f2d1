#include "SettingCommands.h"

#include <string>
#include <vector>

#include "AssignmentCheck.h"
#include "CommandArguments.h"
#include "FieldKeys.h"
#include "ScratchStore.h"
#include "SectionCatalog.h"
#include "ToolRun.h"

namespace Commands {

namespace {

// A locked field is the site's: the user's own value stays underneath, and
// a set of it changes nothing, the other fields given included.
void RefuseLockedFields(ToolRun& run, const std::vector<std::vector<Assignment>>& bySection) {
  const LocalDBLogical::SitePolicy::Locks locks = run.Locks();
  if (locks.empty()) return;
  for (std::size_t i = 0; i < bySection.size(); ++i) {
    for (const Assignment& assignment : bySection[i]) {
      const FieldKey* key =
          FieldKeys::Find(std::string(SectionCatalog::All()[i]->Name()) + "." + assignment.field);
      const auto locked = key == nullptr ? locks.end() : locks.find(key->storedKey);
      if (locked == locks.end()) continue;
      throw ToolError::Failed(key->field + " is locked by the site policy to " +
                              FieldKeys::ValueText(*key, locked->second) +
                              "; nothing was changed");
    }
  }
}

// What the one who asked for the change saw: a field that holds another
// value now was changed by another run since, and the change made on what
// was seen is refused whole. Called under the run's lock, after the load.
void RefuseChangedMeanwhile(ToolRun& run, const std::vector<std::vector<Assignment>>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SectionAccess& section = *SectionCatalog::All()[i];
    for (const Assignment& expectation : expected[i]) {
      const std::string now = section.Value(run.Service(), expectation.field);
      if (now == section.AssignedValue(expectation)) continue;
      throw ToolError::Failed(std::string(section.Name()) + "." + expectation.field +
                              " was changed meanwhile: it is now " + now +
                              "; nothing was changed");
    }
  }
}

}  // namespace

std::vector<std::vector<Assignment>> AssignmentsBySection(const std::vector<std::string>& arguments) {
  std::vector<std::vector<Assignment>> bySection(SectionCatalog::All().size());
  for (const std::string& argument : arguments) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      throw ToolError::Usage("expected SECTION.FIELD=VALUE, not '" + argument + "'");
    }
    const auto path = SplitFieldPath(argument.substr(0, equals), "SECTION.FIELD=VALUE");
    const SectionAccess& section = SectionCatalog::Find(path.first);
    const Assignment assignment{path.second, argument.substr(equals + 1)};
    section.CheckAssignment(assignment);
    for (std::size_t i = 0; i < SectionCatalog::All().size(); ++i) {
      if (SectionCatalog::All()[i] == &section) bySection[i].push_back(assignment);
    }
  }
  return bySection;
}

CommandOutput Set(ToolRun& run) {
  // Every assignment is checked before the database is touched, so that a
  // bad one changes nothing. Sections are changed in type order.
  const std::vector<std::vector<Assignment>> bySection = AssignmentsBySection(run.Arguments());
  const std::vector<std::vector<Assignment>> expected =
      AssignmentsBySection(run.Given().expectations);
  run.OpenStore();
  // A value that the plugin would store otherwise than given is refused
  // before anything is changed; the plugin itself tells, on a scratch store.
  const std::string document = run.StoredDocumentOrNothing();
  const ScratchAnswer answer = run.InScratchStore([&](ScratchStore& store) {
    return ScratchAnswer::Refusals(AssignmentCheck(store).Check(document, bySection));
  });
  if (answer.state == ScratchAnswer::State::kRefused) {
    std::string lines;
    for (const std::string& line : answer.refusals) lines += "\n  " + line;
    throw ToolError::Failed("set refused, nothing was changed:" + lines);
  }
  run.Open();
  RefuseChangedMeanwhile(run, expected);
  RefuseLockedFields(run, bySection);
  // What the login load announced is delivered before the observer joins, so
  // that only the changes of this command are printed.
  run.Host().FlushNotifications();
  for (const SectionAccess* section : SectionCatalog::All()) {
    section->StartObserving(run.Service(), run.Recorder());
  }
  for (std::size_t i = 0; i < bySection.size(); ++i) {
    if (!bySection[i].empty()) SectionCatalog::All()[i]->Assign(run.Service(), bySection[i]);
  }
  const std::size_t failures = run.Store().FailureCount();
  const std::int32_t stored = run.Service().SaveLocalConfig();
  run.Host().FlushNotifications();
  for (const SectionAccess* section : SectionCatalog::All()) {
    section->StopObserving(run.Service(), run.Recorder());
  }
  // Observers have heard of the changes whether they were stored or not,
  // so the lines are printed either way; set ends its run itself, for its
  // own words of a commit that failed.
  std::string failure;
  if (stored != 1 || run.Store().FailureCount() != failures) {
    failure = run.SaveFailure("set", stored, failures);
  } else {
    try {
      run.Store().CommitRun();
    } catch (const ToolError& error) {
      failure =
          "set: the settings of " + run.UserText() + " were not stored (" + error.what() + ")";
    }
  }
  std::string lines;
  for (const std::string& line : run.Recorder().Lines()) lines += line + "\n";
  CommandOutput output = CommandOutput::Text(lines);
  output.failed = !failure.empty();
  output.failure = failure;
  return output;
}

CommandOutput Reset(ToolRun& run) {
  run.Open();
  if (run.Service().ResetLocalConfig() != 0) {
    throw ToolError::Failed("the plugin could not reset the settings of " + run.UserText());
  }
  run.Save("reset");
  return CommandOutput::Text("reset the settings of " + run.UserText() +
                             " to the built-in defaults\n");
}

}  // namespace Commands
