// The tool's machine-readable answers (--json): one JSON object on one line,
// UTF-8 as it stands (no \u escapes of what is printable), ended by a new
// line, so that a reader of a stream of them (monitor --json) takes each line
// as one answer.
#pragma once

#include <json/json.h>

#include <string>

// The object as one line. A text of it that is not UTF-8 (a user's name
// stored by another program) has each byte that begins no well-formed
// sequence replaced by U+FFFD, so that the line stays JSON.
std::string JsonLine(const Json::Value& object);

// `text` with each byte that begins no well-formed UTF-8 sequence replaced
// by U+FFFD; a well-formed text unchanged.
std::string WellFormedUtf8(const std::string& text);
