// JSON texts as the tool's checks read them: with the JSON library's default
// settings, as the plugin reads a document, and never throwing (a document
// nested past the parser's limit is one it cannot read).
#pragma once

#include <json/json.h>

#include <string>

bool ParseJsonText(const std::string& text, Json::Value& root);
