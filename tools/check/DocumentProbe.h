// What the plugin's own store writes back after loading a text: the scratch
// store of a check, seen as parsed documents. Storage paths that the plugin
// wrote under the scratch directory read as under the real data directory,
// where the plugin would have put them.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

class ScratchStore;

class DocumentProbe {
 public:
  struct Reading {
    std::int32_t loaded = -1;  // as LoadLocalConfig answers
    Json::Value written;       // null unless loaded is 1
  };

  explicit DocumentProbe(ScratchStore& store);

  // Loads `text` through the store and saves it again.
  Reading Read(const std::string& text);
  // The same with the alarm type files taken away for the load.
  Reading ReadWithoutAlarmTypeFiles(const std::string& text);
  // See ScratchStore::IsFallbackPath.
  bool IsFallbackPath(const std::string& text) const;

 private:
  void MapPaths(Json::Value& value) const;

  ScratchStore& m_store;
};
