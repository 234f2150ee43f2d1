#include "RequestBodies.h"

#include <json/json.h>

#include <limits>
#include <memory>

namespace RequestBodies {

namespace {

Json::Value Parsed(const std::string& body) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) {
    // JsonCpp's own words, on one line.
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' ')) errors.pop_back();
    for (char& c : errors) {
      if (c == '\n') c = ' ';
    }
    throw BodyError("the request body is not valid JSON: " + errors);
  }
  if (!root.isObject()) throw BodyError("the request body is not valid JSON: not an object");
  return root;
}

// A text member that becomes an argument of a run.
std::string Argument(const Json::Value& value, const std::string& name) {
  if (!value.isString()) throw BodyError("the request body's " + name + " is not a text");
  std::string text = value.asString();
  if (text.find('\0') != std::string::npos) {
    throw BodyError("the request body's " + name + " holds a NUL character");
  }
  return text;
}

std::string FieldName(const Json::Value& value, const std::string& name) {
  std::string field = Argument(value, name);
  if (field.empty() || field.find('=') != std::string::npos || field.front() == '-') {
    throw BodyError("the request body's " + name + " is not a field name: '" + field + "'");
  }
  return field;
}

const Json::Value& Member(const Json::Value& object, const char* name, const std::string& where) {
  if (!object.isMember(name)) {
    throw BodyError("the request body has no \"" + std::string(name) + "\"" +
                    (where.empty() ? "" : " in " + where));
  }
  return object[name];
}

std::int64_t WholeNumber(const Json::Value& value, const char* name, std::int64_t least) {
  if (!value.isIntegral() || !value.isInt64() || value.asInt64() < least) {
    throw BodyError("the request body's \"" + std::string(name) + "\" is not a whole number" +
                    (least > 0 ? " from " + std::to_string(least) : std::string()));
  }
  return value.asInt64();
}

}  // namespace

std::vector<SettingChange> SettingChanges(const std::string& body) {
  const Json::Value root = Parsed(body);
  const Json::Value& changes = Member(root, "changes", "");
  if (!changes.isArray() || changes.empty()) {
    throw BodyError("the request body's \"changes\" is not a list of changes");
  }
  std::vector<SettingChange> read;
  for (Json::ArrayIndex i = 0; i < changes.size(); ++i) {
    const Json::Value& change = changes[i];
    const std::string where = "change " + std::to_string(i + 1);
    if (!change.isObject()) throw BodyError("the request body's " + where + " is not an object");
    SettingChange one;
    one.field = FieldName(Member(change, "field", where), where + "'s \"field\"");
    one.value = Argument(Member(change, "value", where), where + "'s \"value\"");
    if (change.isMember("expected")) {
      one.hasExpected = true;
      one.expected = Argument(change["expected"], where + "'s \"expected\"");
    }
    read.push_back(std::move(one));
  }
  return read;
}

std::int64_t Revision(const std::string& body) {
  const Json::Value root = Parsed(body);
  return WholeNumber(Member(root, "revision", ""), "revision", 1);
}

PolicyChange Policy(const std::string& body) {
  const Json::Value root = Parsed(body);
  PolicyChange change;
  if (root.isMember("lock")) {
    const Json::Value& lock = root["lock"];
    if (!lock.isArray()) throw BodyError("the request body's \"lock\" is not a list");
    for (Json::ArrayIndex i = 0; i < lock.size(); ++i) {
      const std::string where = "lock " + std::to_string(i + 1);
      if (!lock[i].isObject()) throw BodyError("the request body's " + where + " is not an object");
      change.lock.emplace_back(FieldName(Member(lock[i], "field", where), where + "'s \"field\""),
                               Argument(Member(lock[i], "value", where), where + "'s \"value\""));
    }
  }
  if (root.isMember("unlock")) {
    const Json::Value& unlock = root["unlock"];
    if (!unlock.isArray()) throw BodyError("the request body's \"unlock\" is not a list");
    for (Json::ArrayIndex i = 0; i < unlock.size(); ++i) {
      change.unlock.push_back(FieldName(unlock[i], "unlock " + std::to_string(i + 1)));
    }
  }
  if (change.lock.empty() && change.unlock.empty()) {
    throw BodyError("the request body has no \"lock\" or \"unlock\" with a field");
  }
  return change;
}

Document DocumentOf(const std::string& body, bool needsVersion) {
  const Json::Value root = Parsed(body);
  Document document;
  const Json::Value& text = Member(root, "document", "");
  if (!text.isString()) throw BodyError("the request body's \"document\" is not a text");
  document.text = text.asString();
  if (needsVersion) document.version = WholeNumber(Member(root, "version", ""), "version", 0);
  return document;
}

}  // namespace RequestBodies
