/*
 * Classifies a stored text by its first significant character, then confirms the guess with a real
 * parse.
 */
#include "StoredDocumentForm.h"

namespace LocalConfigLogical {

namespace {

bool StartsLikeXml(const std::string& text) {
  std::string::size_type i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
    ++i;
  }
  return i < text.size() && text[i] == '<';
}

}  // namespace

bool ReadLegacyXmlForm(const std::string& text, pugi::xml_document& xml) {
  // The prefix test short-circuits: unless the text starts with '<', `xml` is not touched.
  return StartsLikeXml(text) &&
         xml.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
}

}  // namespace LocalConfigLogical
