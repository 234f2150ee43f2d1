#include "CheckCommand.h"

#include <string>
#include <vector>

#include <JsonObjectText.h>

#include <set>

#include "DocumentCheck.h"
#include "InputDocument.h"
#include "JsonOutput.h"
#include "ScratchStore.h"
#include "ToolRun.h"

namespace Commands {

namespace {

// Every group and key a JSON object names, as findings name places
// ("AlarmLink", "AlarmLink.EnableAlarmSound").
void PlacesOf(const Json::Value& object, const std::string& prefix, std::set<std::string>& places) {
  for (const std::string& name : object.getMemberNames()) {
    const std::string place = prefix.empty() ? name : prefix + "." + name;
    places.insert(place);
    if (object[name].isObject()) PlacesOf(object[name], place, places);
  }
}

// `over`'s groups and keys put into `into`, objects merged key by key.
void PutOver(Json::Value& into, const Json::Value& over) {
  for (const std::string& name : over.getMemberNames()) {
    if (over[name].isObject() && into.isMember(name) && into[name].isObject()) {
      PutOver(into[name], over[name]);
    } else {
      into[name] = over[name];
    }
  }
}

// A site policy's text holds only the keys it locks: it is checked as the
// built-in defaults with its keys in them, and what is found of its own
// keys is what the plugin would read otherwise than it locks them.
std::vector<Finding> PolicyFindings(ScratchStore& store, const std::string& text) {
  Json::Value policy;
  if (!LocalDBLogical::ReadJsonObject(text, policy)) return DocumentCheck(store).Check(text);
  Json::Value document;
  if (store.Load(std::string()) == -1 ||
      !LocalDBLogical::ReadJsonObject(store.Save(), document)) {
    throw ToolError::Failed("the plugin cannot write its defaults to check the policy against");
  }
  PutOver(document, policy);
  std::set<std::string> places;
  PlacesOf(policy, std::string(), places);
  std::vector<Finding> findings;
  for (const Finding& finding : DocumentCheck(store).Check(document.toStyledString())) {
    if (places.count(finding.place) != 0) findings.push_back(finding);
  }
  return findings;
}

}  // namespace

Needs CheckNeeds(const Invocation& invocation) {
  // Without FILE: the user's stored document, read only.
  return invocation.arguments.empty() ? kStoreRead | kUserRows : kNothing;
}

CommandOutput Check(ToolRun& run) {
  std::string text;
  std::string source;
  if (run.Arguments().empty()) {
    run.Open();
    text = run.StoredDocument();
    source = "the stored document of " + run.UserText();
  } else {
    const InputDocument input = InputDocument::Read(run.Arguments()[0]);
    text = input.Text();
    source = "'" + input.Name() + "'";
  }
  std::string lines;
  const std::vector<Finding> findings =
      run.Given().policyFile ? run.InScratchStore([&](ScratchStore& store) {
                                 return ScratchAnswer::Findings(PolicyFindings(store, text));
                               }).findings
                             : run.CheckDocument(text);
  Json::Value listed(Json::arrayValue);
  for (const Finding& finding : findings) {
    lines += finding.place + ": " + finding.message + "\n";
    Json::Value entry(Json::objectValue);
    entry["place"] = finding.place;
    entry["message"] = finding.message;
    listed.append(entry);
  }
  if (run.Given().json) {
    Json::Value object(Json::objectValue);
    object["findings"] = listed;
    lines = JsonLine(object);
  }
  // The findings are the output; that there are any, the failure.
  CommandOutput output = CommandOutput::Text(lines);
  output.failed = !findings.empty();
  output.failure = (run.Given().policyFile
                        ? "the plugin reads fields that the policy " + source + " locks"
                        : "the plugin reads " + source) +
                   " otherwise than written (" +
                   std::to_string(findings.size()) +
                   (findings.size() == 1 ? " finding)" : " findings)");
  return output;
}

}  // namespace Commands
