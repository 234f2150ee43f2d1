#include "JsonOutput.h"

std::string JsonLine(const Json::Value& object) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, object) + "\n";
}
