// Conversions between the values of stored documents and record fields,
// shared by every section's readers and writers.
//
// The readers never throw on stored text: a JSON value of a type that a
// conversion refuses reads as if its key were absent (0, false, empty text).
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>
#include <pugixml.hpp>

namespace LocalConfigLogical {

// Whether JsonToInt and JsonToString take `value` as it stands rather than
// reading it as absent.
bool JsonIntAccepted(const Json::Value& value);
bool JsonStringAccepted(const Json::Value& value);
// A 32-bit integer as Json::Value::asInt gives it; 0 for a value asInt refuses
// (a text, array or object, a number outside the 32-bit range).
std::int32_t JsonToInt(const Json::Value& value);
// The same for a 64-bit integer, as asInt64 gives it.
std::int64_t JsonToInt64(const Json::Value& value);
// Json::Value::asString; empty for an array or object.
std::string JsonToString(const Json::Value& value);
// An integer given either as a JSON number or as decimal text.
std::int32_t JsonNumberOrDecimalText(const Json::Value& value);
// The group `name` of `root` as an object; a member that is not an object
// reads as an empty one.
const Json::Value& JsonGroup(const Json::Value& root, const char* name);

// The legacy XML conversion: leading white space, an optional sign, decimal
// digits, as atoi reads them; anything else gives 0.
std::int32_t XmlTextToInt(const char* text);

// Appends to `parent` a new element `name` holding the text `text`. Never
// reuses an existing element of that name.
void AppendTextElement(pugi::xml_node parent, const char* name, const char* text);
// The same for an integer, formatted with "%d" into a 256-byte buffer.
void AppendIntElement(pugi::xml_node parent, const char* name, std::int32_t value);
// The first child element `name` of `parent`, appended when there is none.
pugi::xml_node ChildElement(pugi::xml_node parent, const char* name);

// Whether a stored storage path may name a directory: judged on the text
// alone, refusing the empty text, a text holding a NUL and a last component
// that looks like a file name with an extension.
bool IsDirectoryPath(std::string path);

}  // namespace LocalConfigLogical
