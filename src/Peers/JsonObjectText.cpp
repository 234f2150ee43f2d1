#include "JsonObjectText.h"

#include <exception>
#include <memory>

namespace LocalDBLogical {

namespace {

// Writes a value as JsonCpp's styled stream writer does with the settings
// of toStyledString (a tab a level, " : ", every comment style, so that
// every non-empty array spreads over lines), step for step; false, with the
// text unfinished, for a value it leaves to JsonCpp.
class StyledWriter {
 public:
  explicit StyledWriter(std::string& out) : m_out(out) {}

  bool Write(const Json::Value& root) {
    m_indented = true;
    return WriteValue(root);
  }

 private:
  void WriteIndent() {
    m_out += '\n';
    m_out += m_indent;
  }

  void WriteWithIndent(const char* text) {
    if (!m_indented) WriteIndent();
    m_out += text;
    m_indented = false;
  }

  // A text quoted as JsonCpp quotes it, if it holds only printable ASCII
  // and the characters with a short escape.
  bool WriteQuoted(const char* begin, const char* end) {
    m_out += '"';
    for (const char* c = begin; c != end; ++c) {
      const unsigned char byte = static_cast<unsigned char>(*c);
      switch (byte) {
        case '"': m_out += "\\\""; break;
        case '\\': m_out += "\\\\"; break;
        case '\b': m_out += "\\b"; break;
        case '\f': m_out += "\\f"; break;
        case '\n': m_out += "\\n"; break;
        case '\r': m_out += "\\r"; break;
        case '\t': m_out += "\\t"; break;
        default:
          if (byte < 0x20 || byte >= 0x80) return false;
          m_out += static_cast<char>(byte);
      }
    }
    m_out += '"';
    return true;
  }

  bool WriteValue(const Json::Value& value) {
    if (value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
        value.hasComment(Json::commentAfter)) {
      return false;
    }
    switch (value.type()) {
      case Json::nullValue:
        m_out += "null";
        return true;
      case Json::intValue:
        m_out += std::to_string(value.asLargestInt());
        return true;
      case Json::uintValue:
        m_out += std::to_string(value.asLargestUInt());
        return true;
      case Json::booleanValue:
        m_out += value.asBool() ? "true" : "false";
        return true;
      case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        return value.getString(&begin, &end) && WriteQuoted(begin, end);
      }
      case Json::arrayValue:
        return WriteArray(value);
      case Json::objectValue:
        return WriteObject(value);
      case Json::realValue:
        break;
    }
    return false;
  }

  bool WriteArray(const Json::Value& value) {
    const Json::ArrayIndex size = value.size();
    if (size == 0) {
      m_out += "[]";
      return true;
    }
    WriteWithIndent("[");
    m_indent += '\t';
    for (Json::ArrayIndex index = 0;; ) {
      if (!m_indented) WriteIndent();
      m_indented = true;
      if (!WriteValue(value[index])) return false;
      m_indented = false;
      if (++index == size) break;
      m_out += ',';
    }
    m_indent.pop_back();
    WriteWithIndent("]");
    return true;
  }

  bool WriteObject(const Json::Value& value) {
    if (value.empty()) {
      m_out += "{}";
      return true;
    }
    WriteWithIndent("{");
    m_indent += '\t';
    for (auto member = value.begin();;) {
      if (!m_indented) WriteIndent();
      const char* end = nullptr;
      const char* name = member.memberName(&end);
      if (name == nullptr || !WriteQuoted(name, end)) return false;
      m_indented = false;
      m_out += " : ";
      if (!WriteValue(*member)) return false;
      if (++member == value.end()) break;
      m_out += ',';
    }
    m_indent.pop_back();
    WriteWithIndent("}");
    return true;
  }

  std::string& m_out;
  std::string m_indent;
  bool m_indented = true;
};

}  // namespace

std::string StyledJsonText(const Json::Value& value) {
  std::string text;
  StyledWriter writer(text);
  if (!writer.Write(value)) return value.toStyledString();
  text += '\n';
  return text;
}

bool ReadJsonObject(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root.isObject();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace LocalDBLogical
