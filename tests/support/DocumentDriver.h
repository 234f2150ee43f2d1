// Reads and prints documents the way the store walks them, for the tests of
// a section's readers and writers.
#pragma once

#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>
#include <pugixml.hpp>

#include "DocumentValues.h"
#include "support/JsonText.h"

namespace document_driver {

inline Json::Value ParseJson(const std::string& text) { return ParseJsonText(text); }

// Hands every group that `root` holds, in the store's order, to the
// section's JSON reader.
template <class Manager, class Record>
void ReadJsonDocument(const Json::Value& root, Record& record) {
  for (const char* group :
       {"VersionInfo", "BaseSettingInfo", "ShowSetting", "TalkConfInfo", "RealMonitorInfo",
        "Security", "AutoLockApp", "PicAccessInfo", "PlayBackInfo", "RecordConfig", "AlarmLink",
        "ShortcutKey", "TvWall", "AlarmSchedule"}) {
    if (root.isMember(group)) {
      Manager::ReadJsonGroup(group, LocalConfigLogical::JsonGroup(root, group), record);
    }
  }
}

template <class Manager, class Record>
void ReadJsonText(const std::string& text, Record& record) {
  ReadJsonDocument<Manager>(ParseJson(text), record);
}

// Hands every key element under the group elements of `parent`, in document
// order, to the section's XML reader; gives the names it did not know.
template <class Manager, class Record>
std::string ReadXmlDocument(const pugi::xml_node& parent, Record& record) {
  std::string unknown;
  for (pugi::xml_node group : parent.children()) {
    for (pugi::xml_node key : group.children()) {
      if (!Manager::ReadXmlKey(key.name(), key.text().get(), record)) {
        unknown += std::string(unknown.empty() ? "" : " ") + key.name();
      }
    }
  }
  return unknown;
}

// One line per group element: "Group: Key=text Key=text".
inline std::string XmlText(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node group : node.children()) {
    text += std::string(group.name()) + ":";
    for (pugi::xml_node key : group.children()) {
      text += std::string(" ") + key.name() + "=" + key.text().get();
    }
    text += "\n";
  }
  return text;
}

}  // namespace document_driver
