#include "InputDocument.h"

#include <StoredDocumentForm.h>
#include <json/json.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <pugixml.hpp>
#include <sstream>

#include "ToolError.h"

namespace {

// Line and column, from 1, of the byte at `offset`, counted as the JSON
// parser counts them.
std::string Position(const std::string& text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// Where a text passes the parser's nesting limit: the first container at
// the limit's depth that holds anything, since whatever it holds is one
// level too deep.
std::size_t TooDeepAt(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth == limit) {
        const std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
        if (next != std::string::npos && text[next] != (c == '[' ? ']' : '}')) return i;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

const char* TypeName(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return "number";
    case Json::stringValue:
      return "string";
    case Json::booleanValue:
      return "boolean";
    case Json::arrayValue:
      return "array";
    case Json::objectValue:
      return "object";
  }
  return "value";
}

// Parses as the plugin does (a reader of the builder's default settings);
// false with `problem` naming the position of the parser's complaint.
bool ParseJson(const std::string& name, const std::string& text, Json::Value& root,
               std::string& problem) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return true;
  } catch (const std::exception&) {
    // The parser throws, without a position, for nesting past its limit.
    const int limit = builder.settings_["stackLimit"].asInt();
    problem = name + ": " + Position(text, TooDeepAt(text, limit)) +
              ": nested deeper than the JSON parser's limit of " + std::to_string(limit) +
              " levels";
    return false;
  }
  // The parser's messages read "* Line L, Column C\n  What\n" per error;
  // the first is the one that stopped it.
  int line = 0;
  int column = 0;
  const std::size_t what = errors.find("\n  ");
  if (std::sscanf(errors.c_str(), "* Line %d, Column %d", &line, &column) == 2 &&
      what != std::string::npos) {
    const std::size_t end = errors.find('\n', what + 3);
    problem = name + ": line " + std::to_string(line) + ", column " + std::to_string(column) +
              ": " + errors.substr(what + 3, end == std::string::npos ? end : end - what - 3);
  } else {
    problem = name + ": " + errors;
    while (!problem.empty() && problem.back() == '\n') problem.pop_back();
  }
  return false;
}

}  // namespace

InputDocument::InputDocument(std::string name, std::string text)
    : m_name(std::move(name)), m_text(std::move(text)) {}

InputDocument InputDocument::Read(const std::string& file) {
  std::ostringstream content;
  if (file == "-") {
    content << std::cin.rdbuf();
    if (std::cin.bad()) throw ToolError::Failed("cannot read standard input");
    return InputDocument("standard input", content.str());
  }
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    throw ToolError::Failed("file '" + file + "' does not exist");
  }
  if (std::filesystem::is_directory(file, error)) {
    throw ToolError::Failed("'" + file + "' is a directory, not a file");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ToolError::Failed("cannot read '" + file + "': " + std::strerror(errno));
  content << in.rdbuf();
  if (in.bad()) throw ToolError::Failed("cannot read '" + file + "'");
  return InputDocument(file, content.str());
}

InputDocument::Form InputDocument::SettingsForm(std::string& problem) const {
  pugi::xml_document xml;
  if (LocalConfigLogical::ReadLegacyXmlForm(m_text, xml)) {
    if (xml.first_child()) return Form::LegacyXml;
    problem = m_name + ": an XML document without an element";
    return Form::None;
  }
  return IsJsonObject(problem) ? Form::Json : Form::None;
}

bool InputDocument::IsJsonObject(std::string& problem) const {
  Json::Value root;
  if (!ParseJson(m_name, m_text, root, problem)) return false;
  if (root.isObject()) return true;
  problem = m_name + ": a JSON " + TypeName(root) + ", not an object";
  return false;
}
