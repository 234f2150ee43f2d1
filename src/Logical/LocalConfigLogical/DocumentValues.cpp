#include "DocumentValues.h"

#include <cstdlib>

#include <host/PrintLog.h>

namespace LocalConfigLogical {

bool JsonIntAccepted(const Json::Value& value) { return value.isConvertibleTo(Json::intValue); }

bool JsonStringAccepted(const Json::Value& value) {
  return value.isConvertibleTo(Json::stringValue);
}

std::int32_t JsonToInt(const Json::Value& value) {
  return JsonIntAccepted(value) ? value.asInt() : 0;
}

std::int64_t JsonToInt64(const Json::Value& value) {
  if (value.isInt64() || value.isBool() || value.isNull()) return value.asInt64();
  if (value.isDouble()) {
    // Checked here: a double at or beyond 2^63 must not reach the cast.
    const double number = value.asDouble();
    if (number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
      return static_cast<std::int64_t>(number);
    }
  }
  return 0;
}

std::string JsonToString(const Json::Value& value) {
  return JsonStringAccepted(value) ? value.asString() : std::string();
}

std::int32_t JsonNumberOrDecimalText(const Json::Value& value) {
  if (value.isString()) return XmlTextToInt(value.asCString());
  return JsonToInt(value);
}

const Json::Value& JsonGroup(const Json::Value& root, const char* name) {
  static const Json::Value empty(Json::objectValue);
  const Json::Value* group = root.isObject() ? root.find(name, name + std::char_traits<char>::length(name)) : nullptr;
  return group != nullptr && group->isObject() ? *group : empty;
}

std::int32_t XmlTextToInt(const char* text) {
  if (text == nullptr) return 0;
  // Plain decimal text of up to nine digits, the common case, cannot
  // overflow and reads the same without strtol's locale and sign handling.
  std::int32_t value = 0;
  int digits = 0;
  while (digits < 9 && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  if (digits > 0 && text[digits] == '\0') return value;
  // atoi is strtol narrowed to int; spelled out so that an out-of-range text
  // is defined behaviour.
  return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

void AppendTextElement(pugi::xml_node parent, const char* name, const char* text) {
  pugi::xml_node element = parent.append_child(pugi::node_element);
  element.set_name(name);
  element.append_child(pugi::node_pcdata).set_value(text);
}

void AppendIntElement(pugi::xml_node parent, const char* name, std::int32_t value) {
  char buffer[256] = {0};
  sprintf_x(buffer, sizeof buffer, "%d", value);
  AppendTextElement(parent, name, buffer);
}

pugi::xml_node ChildElement(pugi::xml_node parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  return child ? child : parent.append_child(name);
}

bool IsDirectoryPath(std::string path) {
  // A text holding a NUL names no path: every use of it as one would stop
  // at the NUL and reach another directory.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.back() == '/') return true;
  const std::string::size_type slash = path.rfind('/');
  const std::string component = slash == std::string::npos ? path : path.substr(slash + 1);
  if (component == "." || component == "..") return true;
  if (path.size() == 2 && path[1] == ':') return true;
  const std::string::size_type dot = component.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot == component.size() - 1) return true;
  return false;
}

}  // namespace LocalConfigLogical
