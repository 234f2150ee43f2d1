// A document handed to the tool in a file, or on standard input for "-":
// the user's settings for load, a default configuration for
// import-default. Tells beforehand how the plugin will read the text, with
// the plugin's own rule for its form and its JSON parser's settings, so that
// a text the plugin would not take is refused before anything is stored.
// Problems name the input and, for a text that does not parse, the parser's
// line and column.
#pragma once

#include <string>

class InputDocument {
 public:
  enum class Form { None, Json, LegacyXml };

  // Throws ToolError (failed) for a missing file, a directory or a read
  // error.
  static InputDocument Read(const std::string& file);

  const std::string& Text() const { return m_text; }
  // The file as given, or "standard input".
  const std::string& Name() const { return m_name; }

  // The form the plugin reads the text in as a user's document; None for a
  // text it would not take (JSON that does not parse or is no object, XML
  // without an element), `problem` then telling why.
  Form SettingsForm(std::string& problem) const;
  // True when the text is a JSON object; else `problem` tells why not.
  bool IsJsonObject(std::string& problem) const;

 private:
  InputDocument(std::string name, std::string text);

  std::string m_name;
  std::string m_text;
};
