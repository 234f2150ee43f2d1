#include "UsersCommands.h"

#include <string>
#include <vector>

#include "DocumentFields.h"
#include "JsonOutput.h"
#include "ScratchAnswer.h"
#include "ScratchStore.h"
#include "TextTable.h"
#include "ToolRun.h"

namespace Commands {

namespace {

// Every user's settings as the plugin at this workstation reads them (its
// own values of the workstation fields, the site policy's values), all read
// in one scratch process: how many fields `list` would show with another
// value than the default, by user.
std::vector<std::size_t> DifferingFields(ToolRun& run, const std::vector<StoredUser>& users) {
  std::vector<std::string> texts;
  for (const StoredUser& user : users) {
    std::string text;
    if (run.Store().Workstation().QueryConfig(user.key, text) != 0) {
      throw ToolError::Failed("cannot read the stored settings of " + ToolRun::KeyText(user.key) +
                              ": " + run.Store().LastError());
    }
    texts.push_back(text);
  }
  std::vector<std::size_t> counts(users.size(), 0);
  if (users.empty()) return counts;
  const std::vector<DocumentFields> fields =
      run.InScratchStore([&](ScratchStore& store) {
           return ScratchAnswer::Documents(DocumentFields::Read(store, texts, true));
         }).documents;
  for (std::size_t i = 0; i < counts.size() && i < fields.size(); ++i) {
    counts[i] = fields[i].differing;
  }
  return counts;
}

Json::Value UsersObject(ToolRun& run, const std::vector<StoredUser>& users) {
  const std::vector<std::size_t> differing = DifferingFields(run, users);
  Json::Value object(Json::objectValue);
  Json::Value& listed = object["users"] = Json::Value(Json::arrayValue);
  for (std::size_t i = 0; i < users.size(); ++i) {
    Json::Value entry(Json::objectValue);
    entry["user"] = users[i].key.first;
    entry["server"] = users[i].key.second;
    entry["revision"] = static_cast<Json::Int64>(users[i].revision);
    entry["storedAt"] = users[i].storedAt;
    entry["workstation"] = users[i].workstation;
    entry["differs"] = static_cast<Json::UInt64>(differing[i]);
    listed.append(entry);
  }
  return object;
}

}  // namespace

CommandOutput Users(ToolRun& run) {
  run.Open();
  // One line per key and nothing else, aligned as `history` is, so that
  // scripts can read it; the names whole, as they are to be given to --user
  // and --server.
  const std::vector<StoredUser> users = run.StoredUsers();
  if (run.Given().json) return CommandOutput::Text(JsonLine(UsersObject(run, users)));
  TextTable table;
  for (const StoredUser& user : users) {
    table.AddRow({user.key.first, user.key.second,
                  user.revision > 0 ? std::to_string(user.revision) : "unknown",
                  user.storedAt.empty() ? "unknown" : user.storedAt,
                  user.workstation.empty() ? "unknown" : user.workstation});
  }
  return CommandOutput::Text(table.Render());
}

}  // namespace Commands
