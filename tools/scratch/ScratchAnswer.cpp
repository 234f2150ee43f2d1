/*
 * Builds answers and turns them into JSON text and back. Each factory function fills only what its
 * kind of answer needs and leaves the other fields at their defaults; Encode writes every field
 * whatever the state, and Decode requires each of them with its right type. The two must therefore
 * change together: a key only Encode knows is dropped silently, one only Decode knows makes it
 * refuse every answer. A decoded failure is returned like any other answer, so the caller has to
 * look at the state.
 */
#include "ScratchAnswer.h"

#include <json/json.h>

#include <iterator>
#include <utility>

#include "JsonText.h"
#include "ToolError.h"

namespace {

// Indexed by State's numeric value, so the order must follow the enum: "refused" stands at 2, as
// kRefused does. A new state needs its name here, or Encode reads past the end.
const char* const kStateNames[] = {"done", "unreadable", "refused", "failed"};

Json::Value Pair(const std::string& first, const std::string& second) {
  Json::Value pair(Json::arrayValue);
  pair.append(first);
  pair.append(second);
  return pair;
}

// The size is tested before the elements are read, so a longer array is refused too, not cut to
// two.
bool IsPairOfTexts(const Json::Value& value) {
  return value.isArray() && value.size() == 2 && value[0].isString() && value[1].isString();
}

[[noreturn]] void RefuseAnswer() {
  throw ToolError::Failed("the scratch process gave an answer that cannot be read");
}

}  // namespace

ScratchAnswer ScratchAnswer::Findings(std::vector<Finding> findings) {
  ScratchAnswer answer;
  answer.findings = std::move(findings);
  return answer;
}

ScratchAnswer ScratchAnswer::Documents(std::vector<DocumentFields> documents) {
  ScratchAnswer answer;
  answer.documents = std::move(documents);
  return answer;
}

ScratchAnswer ScratchAnswer::Text(std::string text) {
  ScratchAnswer answer;
  answer.text = std::move(text);
  return answer;
}

ScratchAnswer ScratchAnswer::Refusals(std::vector<std::string> refusals) {
  ScratchAnswer answer;
  // Has to come before the move below, which may leave the parameter empty and would turn a
  // refusal into kDone.
  answer.state = refusals.empty() ? State::kDone : State::kRefused;
  answer.refusals = std::move(refusals);
  return answer;
}

ScratchAnswer ScratchAnswer::Unreadable() {
  ScratchAnswer answer;
  answer.state = State::kUnreadable;
  return answer;
}

ScratchAnswer ScratchAnswer::Failed(int status, const std::string& message) {
  ScratchAnswer answer;
  answer.state = State::kFailed;
  answer.failureStatus = status;
  answer.failure = message;
  return answer;
}

std::string ScratchAnswer::Encode() const {
  Json::Value root(Json::objectValue);
  root["state"] = kStateNames[static_cast<int>(state)];
  // An empty list is still written as an array, since Decode refuses a missing one.
  Json::Value& found = root["findings"] = Json::Value(Json::arrayValue);
  for (const Finding& finding : findings) found.append(Pair(finding.place, finding.message));
  Json::Value& refused = root["refusals"] = Json::Value(Json::arrayValue);
  for (const std::string& line : refusals) refused.append(line);
  Json::Value& read = root["documents"] = Json::Value(Json::arrayValue);
  for (const DocumentFields& fields : documents) {
    Json::Value entry(Json::objectValue);
    entry["readable"] = fields.readable;
    entry["differing"] = static_cast<Json::UInt64>(fields.differing);
    Json::Value& values = entry["values"] = Json::Value(Json::arrayValue);
    for (const auto& value : fields.values) values.append(Pair(value.first, value.second));
    read.append(entry);
  }
  root["text"] = text;
  root["failureStatus"] = failureStatus;
  root["failure"] = failure;
  return Json::writeString(Json::StreamWriterBuilder(), root);
}

ScratchAnswer ScratchAnswer::Decode(const std::string& text) {
  Json::Value root;
  if (!ParseJsonText(text, root) || !root.isObject()) RefuseAnswer();
  ScratchAnswer answer;
  // Indexing the non-const root by a missing key yields a null value, which fails the type tests
  // below; absent and mistyped keys are thus refused alike.
  const Json::Value& state = root["state"];
  bool known = false;
  for (int i = 0; i < static_cast<int>(std::size(kStateNames)); ++i) {
    if (state.isString() && state.asString() == kStateNames[i]) {
      answer.state = static_cast<State>(i);
      known = true;
    }
  }
  const Json::Value& findings = root["findings"];
  const Json::Value& refusals = root["refusals"];
  const Json::Value& documents = root["documents"];
  if (!known || !findings.isArray() || !refusals.isArray() || !documents.isArray() ||
      !root["text"].isString() || !root["failureStatus"].isInt() ||
      !root["failure"].isString()) {
    RefuseAnswer();
  }
  for (const Json::Value& finding : findings) {
    if (!IsPairOfTexts(finding)) RefuseAnswer();
    answer.findings.push_back({finding[0].asString(), finding[1].asString()});
  }
  for (const Json::Value& line : refusals) {
    if (!line.isString()) RefuseAnswer();
    answer.refusals.push_back(line.asString());
  }
  for (const Json::Value& entry : documents) {
    // The object test must come first, as looking up a key in a number or text is an error in
    // JsonCpp.
    if (!entry.isObject() || !entry["readable"].isBool() || !entry["values"].isArray() ||
        !entry["differing"].isUInt64()) {
      RefuseAnswer();
    }
    DocumentFields fields;
    fields.readable = entry["readable"].asBool();
    // The isUInt64 test above has already refused negative and fractional counts.
    fields.differing = static_cast<std::size_t>(entry["differing"].asUInt64());
    for (const Json::Value& pair : entry["values"]) {
      if (!IsPairOfTexts(pair)) RefuseAnswer();
      fields.values.emplace_back(pair[0].asString(), pair[1].asString());
    }
    answer.documents.push_back(fields);
  }
  answer.text = root["text"].asString();
  answer.failureStatus = root["failureStatus"].asInt();
  answer.failure = root["failure"].asString();
  return answer;
}
