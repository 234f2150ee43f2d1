/*
 * Answers the commands that print loaded settings: the whole document as JSON, a single value, a
 * listing of fields, or the alarm type table. Each command opens the run before it reads through
 * the run's service, and those that name a section or field resolve it before opening.
 * ListedFields gathers the fields and their marks for both the table and the JSON object, so the
 * two outputs agree on which fields are locked or kept per workstation.
 */
#include "ShowingCommands.h"

#include <set>
#include <string>
#include <vector>

#include "CommandArguments.h"
#include "FieldKeys.h"
#include "JsonOutput.h"
#include "PluginLog.h"
#include "SectionCatalog.h"
#include "SectionFields.h"
#include "TextTable.h"
#include "ToolRun.h"

using namespace LocalConfigLogical;

namespace Commands {

CommandOutput Show(ToolRun& run) {
  run.Open();
  // The count is taken before the load and checked right after it, ahead of the test for empty
  // text, so that a failed read is not reported as nothing being stored.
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

std::vector<ListedField> ListedFields(ToolRun& run,
                                      const std::vector<const SectionAccess*>& sections) {
  const std::set<std::string> workstationFields = run.WorkstationFields();
  const LocalDBLogical::SitePolicy::Locks locks = run.Locks();
  std::vector<ListedField> fields;
  for (const SectionAccess* section : sections) {
    for (FieldListing& listing : section->List(run.Service())) {
      // The key is taken from the listing's name before the listing is moved into the field; both
      // sets are looked up by this stored key, not by the displayed name.
      const std::string stored = FieldKeys::StoredKeyOf(listing.name);
      ListedField field{section, std::move(listing)};
      field.workstation = workstationFields.count(stored) != 0;
      field.locked = locks.count(stored) != 0;
      fields.push_back(std::move(field));
    }
  }
  return fields;
}

Json::Value SettingsObject(ToolRun& run, const std::vector<const SectionAccess*>& sections) {
  Json::Value object(Json::objectValue);
  object["user"] = run.UserKey().first;
  object["server"] = run.UserKey().second;
  Json::Value& listed = object["sections"] = Json::Value(Json::arrayValue);
  for (const ListedField& field : ListedFields(run, sections)) {
    // Starts a new section object when the name differs from the last one added. This relies on
    // ListedFields returning the fields of a section next to each other; a section that lists no
    // fields gets no object.
    if (listed.empty() || listed[listed.size() - 1]["name"].asString() != field.section->Name()) {
      Json::Value section(Json::objectValue);
      section["name"] = field.section->Name();
      section["fields"] = Json::Value(Json::arrayValue);
      listed.append(section);
    }
    Json::Value entry(Json::objectValue);
    entry["field"] = field.listing.name;
    // Cuts off the section name and the dot: for 'Alarm.AlarmTypeInfo' the cut is at 5 + 1 = 6,
    // which leaves 'AlarmTypeInfo'.
    entry["name"] = field.listing.name.substr(std::string(field.section->Name()).size() + 1);
    entry["type"] = field.listing.type;
    entry["value"] = field.listing.value;
    entry["default"] = field.listing.defaultText;
    entry["differs"] = field.listing.differs;
    entry["locked"] = field.locked;
    entry["workstation"] = field.workstation;
    entry["settable"] = field.listing.settable;
    listed[listed.size() - 1]["fields"].append(entry);
  }
  return object;
}

CommandOutput List(ToolRun& run) {
  std::vector<const SectionAccess*> sections = SectionCatalog::All();
  if (!run.Arguments().empty()) {
    sections = {&SectionCatalog::Find(run.Arguments()[0])};
  }
  run.Open();
  // Runs ahead of both outputs, since each lists the values the service holds at that moment.
  run.Service().LoadAlarmTypeInfo();
  if (run.Given().json) return CommandOutput::Text(JsonLine(SettingsObject(run, sections)));
  TextTable table({"FIELD", "TYPE", "CURRENT", "DEFAULT"});
  for (const ListedField& field : ListedFields(run, sections)) {
    // A field kept per workstation says so in its type: its value is this
    // workstation's own; one that the site policy locks too: its value is
    // the site's.
    const std::string marks = field.workstation && field.locked ? " (workstation, locked)"
                              : field.workstation                ? " (workstation)"
                              : field.locked                     ? " (locked)"
                                                                 : "";
    table.AddRow({field.listing.name, field.listing.type + marks, field.listing.current,
                  field.listing.defaultValue});
  }
  return CommandOutput::Text(table.Render());
}

CommandOutput AlarmTypes(ToolRun& run) {
  run.Open();
  // The file must be read before GetConfig fills alarm, since the table printed is the one in that
  // structure.
  run.ReadAlarmTypeFile();
  AlarmLinkInfo alarm;
  SectionOf<IAlarmConfig>(run.Service(), LocalConfigType::Alarm, "Alarm").GetConfig(alarm);
  return CommandOutput::Text(AlarmTypeListing(alarm.AlarmTypeInfo));
}

}  // namespace Commands
