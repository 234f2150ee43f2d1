/*
 * Moves whole settings documents between files and the database a run opens. A command that takes
 * a document in reads and judges it before opening the store, so a document refused at that stage
 * ends the command early. A command that gives one out first checks the target file, then opens
 * the store, and returns the text with the file name in a CommandOutput. Refusals leave as
 * ToolError exceptions, and arguments, service and store are reached through the ToolRun passed
 * in.
 */
#include "DocumentCommands.h"

#include <string>

#include "CommandArguments.h"
#include "InputDocument.h"
#include "TerminationSignals.h"
#include "ToolRun.h"

using namespace LocalConfigLogical;

namespace Commands {

// Hands the document to the service first and loads the user's settings second. The result of that
// load picks the message: 0 means the imported defaults became the user's settings, any other
// value that stored settings were kept.
CommandOutput ImportDefault(ToolRun& run) {
  const InputDocument input = InputDocument::Read(run.Arguments()[0]);
  // The plugin would make the built-in defaults of any JSON value that is
  // not an object the imported ones.
  std::string problem;
  if (!input.IsJsonObject(problem)) {
    throw ToolError::Failed(problem + " (not a JSON default configuration); nothing was imported");
  }
  run.ReportFindings(input.Name(), run.CheckDocument(input.Text()));
  run.Open();
  // Being a JSON object is not enough: the service may still refuse the text here, and any return
  // but 0 is reported as a failure.
  if (run.Service().SetDefualtLocalConfigInfos(input.Text(), run.Given().version,
                                               run.Given().checkVersion) != 0) {
    throw ToolError::Failed("'" + input.Name() +
                            "' is not a JSON default configuration (see the log '" + run.Log() +
                            "')");
  }
  // A signal that came during the import ends the command here, before the load below stores
  // anything for the user.
  TerminationSignals::ThrowIfReceived();
  // The user's settings are loaded after the defaults, which they replace
  // where nothing (or, with --check, an older version) is stored.
  const std::int32_t loaded = run.LoadUserSettings();
  const std::string version = std::to_string(run.Given().version);
  if (loaded == 0) {
    return CommandOutput::Text("stored the imported defaults (version " + version +
                               ") as the settings of " + run.UserText() + "\n");
  }
  return CommandOutput::Text("imported defaults version " + version +
                             "; kept the stored settings of " + run.UserText() +
                             (run.Given().checkVersion ? " (not older than the defaults)\n"
                                                       : " (no version check)\n"));
}

// Checks the file as ImportDefault does, then leaves the version comparison to the store call. Its
// answer has three cases: below 0 the change was refused, 0 it was stored, above 0 the stored
// defaults stay. With --version 3 the last case prints "not older than version 3".
std::string StoreSiteDefaults(ToolRun& run) {
  const std::string& file = run.Arguments()[0];
  // Each user's run reads FILE again: standard input would be read once.
  if (file == "-") {
    throw ToolError::Usage(
        "import-default --all-users reads FILE for every user; it takes a file, not - "
        "(standard input)");
  }
  const InputDocument input = InputDocument::Read(file);
  std::string problem;
  if (!input.IsJsonObject(problem)) {
    throw ToolError::Failed(problem + " (not a JSON default configuration); nothing was imported");
  }
  run.Open();
  const std::int64_t version = run.Given().version;
  const int stored = run.Store().Workstation().StoreSiteDefaults(input.Text(), version);
  if (stored < 0) {
    throw run.DatabaseChangeRefused("import-default --all-users changes every user's defaults");
  }
  // The store call has returned by now, so an interruption noticed here replaces the result line
  // but does not undo the call.
  TerminationSignals::ThrowIfReceived();
  const std::string number = std::to_string(version);
  if (stored == 0) {
    return "stored the imported defaults (version " + number +
           ") as the site's defaults, for every user without settings\n";
  }
  return "kept the site's defaults (not older than version " + number + ")\n";
}

// Builds its JSON anew from six section records read through the service, whereas Dump returns the
// text of a document.
CommandOutput Export(ToolRun& run) {
  const std::string file = run.Arguments().empty() ? std::string() : run.Arguments()[0];
  // Refused before the store is opened and before any output exists. An empty name means that no
  // FILE was given.
  run.RefuseOutputOntoTheDatabase(file);
  run.Open();
  ILocalConfig& service = run.Service();
  GeneralConfigInfo general;
  VideoConfigInfo video;
  FileStorageInfo fileStorage;
  AlarmLinkInfo alarm;
  KeyConfigInfo key;
  TvWallConfigInfo tvWall;
  SectionOf<IGeneralConfig>(service, LocalConfigType::General, "General").GetConfig(general);
  SectionOf<IVideoConfig>(service, LocalConfigType::Video, "Video").GetConfig(video);
  SectionOf<IFileStorageConfig>(service, LocalConfigType::FileStorage, "FileStorage")
      .GetConfig(fileStorage);
  SectionOf<IAlarmConfig>(service, LocalConfigType::Alarm, "Alarm").GetConfig(alarm);
  SectionOf<IKeyConfig>(service, LocalConfigType::Key, "Key").GetConfig(key);
  SectionOf<ITvWallConfig>(service, LocalConfigType::TvWall, "TvWall").GetConfig(tvWall);
  // The packing call has its own order, with tvWall third and key last, which is not the order of
  // the reads above.
  const std::string json =
      service.PacketLocalConfigToJson(general, video, tvWall, alarm, fileStorage, key);
  // An empty text is the sign of failure; stopping here keeps it from being returned as the
  // content of the output file.
  if (json.empty()) throw ToolError::Failed("the plugin gave no JSON for the current records");
  return CommandOutput::Text(json, file);
}

CommandOutput Dump(ToolRun& run) {
  const std::string file = run.Arguments().empty() ? std::string() : run.Arguments()[0];
  run.RefuseOutputOntoTheDatabase(file);
  // The copy is written whole or not begun: the table's kSignalsWait.
  run.Open();
  return CommandOutput::Text(run.Given().hasRevision
                                 ? run.RevisionAsWorkstation(run.Given().revision)
                                 : run.OwnDocument(),
                             file);
}

CommandOutput Load(ToolRun& run) {
  const InputDocument input = InputDocument::Read(run.Arguments()[0]);
  std::string problem;
  // The form decides twice: None refuses the document before the store is opened, and the other
  // values choose the word "XML" or "JSON" in the closing message.
  const InputDocument::Form form = input.SettingsForm(problem);
  if (form == InputDocument::Form::None) {
    throw ToolError::Failed(problem +
                            " (neither a JSON object nor an XML document); nothing was stored");
  }
  run.ReportFindings(input.Name(), run.CheckDocument(input.Text()));
  run.Open();
  run.StoreDocument(input.Text(), "'" + input.Name() + "'");
  return CommandOutput::Text("loaded '" + input.Name() + "' (" +
                             (form == InputDocument::Form::LegacyXml ? "XML" : "JSON") +
                             ") as the settings of " + run.UserText() +
                             " and stored them as JSON\n");
}

}  // namespace Commands
