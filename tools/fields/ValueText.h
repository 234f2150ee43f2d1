// How the tool writes and reads the values of record fields on the command
// line: bool as true/false (1/0 accepted), int as decimal int32, text as is.
#pragma once

#include <cstdint>
#include <string>

bool ParseBoolText(const std::string& text, bool& value);
bool ParseInt32Text(const std::string& text, std::int32_t& value);
bool ParseInt64Text(const std::string& text, std::int64_t& value);
const char* BoolText(bool value);
// A text in double quotes with JSON escapes, so that empty texts and control
// characters stay visible in tables.
std::string QuotedText(const std::string& text);
