// Any two texts as a stored document and a document the plugin writes over
// it, split and read back per workstation as the database peers do. The
// split must give every workstation back its own values and never show the
// plugin the workstations' member.
#include <JsonObjectText.h>
#include <WorkstationDocument.h>
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using LocalDBLogical::ReadJsonObject;
  using LocalDBLogical::WorkstationDocument;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string stored = input.substr(0, cut);
  const std::string written = cut == std::string::npos ? input : input.substr(cut + 1);
  const std::set<std::string> fields = {"RecordConfig.RecPath", "RecordConfig.Path",
                                        "RealMonitorInfo.EnableIvs.AlOverlay", "TvWall.StayTime"};

  const std::string read = WorkstationDocument::ForWorkstation(stored, "ws-a", fields);
  const std::string next = WorkstationDocument::ForStore(written, stored, "ws-a", fields);
  const std::string readBack = WorkstationDocument::ForWorkstation(next, "ws-a", fields);
  WorkstationDocument::WithRoamingField(next, "ws-b", "RecordConfig.RecPath");
  WorkstationDocument::Values(next);

  Json::Value root;
  if (ReadJsonObject(read, root) && root.isMember(WorkstationDocument::kMember)) std::abort();
  // What this workstation wrote into a group that is there it reads back.
  Json::Value mine;
  Json::Value back;
  if (ReadJsonObject(written, mine) && mine["TvWall"].isObject() && mine["TvWall"].isMember("StayTime")) {
    if (!ReadJsonObject(readBack, back) || back["TvWall"]["StayTime"] != mine["TvWall"]["StayTime"]) {
      std::abort();
    }
  }
  return 0;
}
