#include "ShowingCommands.h"

#include <set>
#include <string>
#include <vector>

#include "CommandArguments.h"
#include "FieldKeys.h"
#include "PluginLog.h"
#include "SectionCatalog.h"
#include "SectionFields.h"
#include "TextTable.h"
#include "ToolRun.h"

using namespace LocalConfigLogical;

namespace Commands {

CommandOutput Show(ToolRun& run) {
  run.Open();
  const std::size_t failures = run.Store().FailureCount();
  std::string json;
  {
    const PluginLog::LogFileOnly routine;
    json = run.Service().LoadConfigInfoToJson();
  }
  run.ThrowIfDatabaseFailed(failures, "cannot read the stored settings of " + run.UserText());
  if (json.empty()) throw ToolError::Failed("nothing is stored for " + run.UserText());
  return CommandOutput::Text(json);
}

CommandOutput Get(ToolRun& run) {
  const auto path = SplitFieldPath(run.Arguments()[0], "SECTION.FIELD");
  const SectionAccess& section = SectionCatalog::Find(path.first);
  if (!section.HasField(path.second)) {
    throw ToolError::Failed("no such field '" + run.Arguments()[0] +
                            "' (see 'localconfig list " + path.first + "')");
  }
  run.Open();
  // The per-type table comes from the alarm type file, not from the document.
  if (path.first == "Alarm" && path.second == "AlarmTypeInfo") run.ReadAlarmTypeFile();
  return CommandOutput::Text(section.Value(run.Service(), path.second) + "\n");
}

CommandOutput List(ToolRun& run) {
  std::vector<const SectionAccess*> sections = SectionCatalog::All();
  if (!run.Arguments().empty()) {
    sections = {&SectionCatalog::Find(run.Arguments()[0])};
  }
  run.Open();
  run.Service().LoadAlarmTypeInfo();
  // A field kept per workstation says so in its type: its value is this
  // workstation's own.
  const std::set<std::string> workstationFields = run.WorkstationFields();
  // A field that the site policy locks says so too: its value is the site's.
  const LocalDBLogical::SitePolicy::Locks locks = run.Locks();
  TextTable table({"FIELD", "TYPE", "CURRENT", "DEFAULT"});
  for (const SectionAccess* section : sections) {
    for (const FieldListing& field : section->List(run.Service())) {
      const std::string stored = FieldKeys::StoredKeyOf(field.name);
      const bool own = workstationFields.count(stored) != 0;
      const bool locked = locks.count(stored) != 0;
      const std::string marks = own && locked ? " (workstation, locked)"
                                : own         ? " (workstation)"
                                : locked      ? " (locked)"
                                              : "";
      table.AddRow({field.name, field.type + marks, field.current, field.defaultValue});
    }
  }
  return CommandOutput::Text(table.Render());
}

CommandOutput AlarmTypes(ToolRun& run) {
  run.Open();
  run.ReadAlarmTypeFile();
  AlarmLinkInfo alarm;
  SectionOf<IAlarmConfig>(run.Service(), LocalConfigType::Alarm, "Alarm").GetConfig(alarm);
  return CommandOutput::Text(AlarmTypeListing(alarm.AlarmTypeInfo));
}

}  // namespace Commands
