/*
 * Parses a text with JsonCpp, turning parser exceptions into a plain false.
 */
#include "JsonObjectText.h"

#include <exception>
#include <memory>

namespace LocalDBLogical {

bool ReadJsonObject(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    // A text such as "[1]" parses, so root may be filled although the answer is false.
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root.isObject();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace LocalDBLogical
