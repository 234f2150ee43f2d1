// How `check` names places and values in its findings, and the known name
// nearest in spelling to an unknown one.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

// A JSON value on one line, as in a document; long ones cut short.
std::string ShownJson(const Json::Value& value);
// A text in double quotes with JSON escapes; long ones cut short.
std::string ShownText(const std::string& text);
// "a text", "an array", "an object", "null", "a number", "a boolean".
const char* JsonNoun(const Json::Value& value);
// A document name with control characters escaped, so that it stays on its
// line.
std::string PrintableName(const std::string& name);
// The candidate nearest to `name` in spelling (letter case aside), when one
// is near enough to be a likely misspelling; empty otherwise. Ties go to the
// first candidate.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);
