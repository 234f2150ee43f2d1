// How the store tells the two forms of a stored settings text apart: the
// legacy XML form, or else JSON. Kept apart from the store so that a host
// that hands the store a text (the command-line tool's load) classifies it
// with this very rule, and knows beforehand how the store will read it.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace LocalConfigLogical {

// True when `text` is the legacy XML form, which is then parsed into `xml`:
// its first character other than white space, after a UTF-8 byte-order mark,
// is '<', and it parses as XML. Every other text is taken for JSON, so that a
// JSON document holding markup in a string is never read as XML.
bool ReadLegacyXmlForm(const std::string& text, pugi::xml_document& xml);

}  // namespace LocalConfigLogical
