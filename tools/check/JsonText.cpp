/*
 * Reads through a string stream; syntax errors and thrown exceptions both come back as false,
 * without the message.
 */
#include "JsonText.h"

#include <exception>
#include <sstream>

bool ParseJsonText(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream stream(text);
  try {
    return Json::parseFromStream(builder, stream, &root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}
