// The tool's machine-readable answers (--json): one JSON object on one line,
// UTF-8 as it stands (no \u escapes of what is printable), ended by a new
// line, so that a reader of a stream of them (monitor --json) takes each line
// as one answer.
#pragma once

#include <json/json.h>

#include <string>

std::string JsonLine(const Json::Value& object);
