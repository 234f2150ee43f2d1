// What the fuzz target of the per-workstation split of stored documents
// holds for one input: any two texts, split at the first NUL byte, as a
// stored document and a document the plugin writes over it. The target and
// the ordinary test that replays its kept inputs share it, so that a replay
// goes exactly the fuzzer's way.
//
// The split never shows the plugin the workstations' member, the text the
// plugin loads (ForPlugin) reads as ForWorkstation's, and what this
// workstation wrote into a group that is there it reads back. The plugin
// writes its documents through JsonCpp's writer, which leaves no byte that
// is not UTF-8, so the written text is taken as that writer makes it: a raw
// text is only split, never compared.
#pragma once

#include "FuzzCheck.h"

#include <JsonObjectText.h>
#include <WorkstationDocument.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace workstation_document_checks {

inline void Check(const std::string& input) {
  using LocalDBLogical::ReadJsonObject;
  using LocalDBLogical::WorkstationDocument;
  const std::size_t cut = input.find('\0');
  const std::string stored = input.substr(0, cut);
  const std::string raw = cut == std::string::npos ? input : input.substr(cut + 1);
  const std::set<std::string> fields = {"RecordConfig.RecPath", "RecordConfig.Path",
                                        "RealMonitorInfo.EnableIvs.AlOverlay", "TvWall.StayTime"};

  const std::string read = WorkstationDocument::ForWorkstation(stored, "ws-a", fields);
  const std::string next = WorkstationDocument::ForStore(raw, stored, "ws-a", fields);
  WorkstationDocument::ForWorkstation(next, "ws-a", fields);
  WorkstationDocument::WithRoamingField(next, "ws-b", "RecordConfig.RecPath");
  WorkstationDocument::Values(next);

  Json::Value root;
  FuzzCheck(!(ReadJsonObject(read, root) && root.isMember(WorkstationDocument::kMember)),
          "the plugin never reads the workstations' member");

  // What the plugin loads reads as ForWorkstation's text, whose values
  // went once more through JsonCpp's writer.
  for (const std::string* text : {&stored, &next}) {
    const std::string whole = WorkstationDocument::ForWorkstation(*text, "ws-a", fields);
    const std::string plugin = WorkstationDocument::ForPlugin(*text, "ws-a", fields);
    if (plugin == whole) continue;
    Json::Value expected;
    Json::Value loaded;
    const bool object = ReadJsonObject(whole, expected);
    FuzzCheck(object && ReadJsonObject(plugin, loaded), "the plugin's text parses as the whole one");
    FuzzCheck(ReadJsonObject(loaded.toStyledString(), loaded) && loaded == expected,
              "the plugin loads the values ForWorkstation gives");
  }

  Json::Value mine;
  if (!ReadJsonObject(raw, mine)) return;
  const std::string written = mine.toStyledString();
  if (!ReadJsonObject(written, mine)) return;
  if (!mine["TvWall"].isObject() || !mine["TvWall"].isMember("StayTime")) return;
  const std::string readBack = WorkstationDocument::ForWorkstation(
      WorkstationDocument::ForStore(written, stored, "ws-a", fields), "ws-a", fields);
  Json::Value back;
  FuzzCheck(ReadJsonObject(readBack, back) && back["TvWall"]["StayTime"] == mine["TvWall"]["StayTime"],
          "a workstation reads back what it wrote");
}

}  // namespace workstation_document_checks
