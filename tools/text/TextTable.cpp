/*
 * Collects rows and lays them out in two passes, since no line can be padded until every row has
 * been measured. DisplayWidth serves both passes, so padding follows terminal columns rather than
 * bytes.
 */
#include "TextTable.h"

#include <wchar.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

std::size_t DisplayWidth(const std::string& text) {
  std::mbstate_t state{};
  const char* source = text.c_str();
  // With a null destination this only counts the wide characters, and it returns -1 for text
  // invalid in the current locale. The real conversion below needs the source pointer and a fresh
  // state again.
  const std::size_t count = std::mbsrtowcs(nullptr, &source, 0, &state);
  if (count == static_cast<std::size_t>(-1)) return text.size();
  std::wstring wide(count, L'\0');
  source = text.c_str();
  state = std::mbstate_t{};
  std::mbsrtowcs(&wide[0], &source, count, &state);
  std::size_t width = 0;
  for (const wchar_t c : wide) {
    // A character the terminal cannot print still takes its place.
    const int columns = ::wcwidth(c);
    width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
  }
  return width;
}

}  // namespace

TextTable::TextTable(std::vector<std::string> header) { m_rows.push_back(std::move(header)); }

void TextTable::AddRow(std::vector<std::string> cells) { m_rows.push_back(std::move(cells)); }

std::string TextTable::Render() const {
  std::vector<std::size_t> widths;
  for (const auto& row : m_rows) {
    // Rows may differ in length; the widths grow to fit the longest.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
  }
  std::string text;
  for (const auto& row : m_rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // In a column four wide, "ab" is followed by 4 - 2 + 2 = 4 spaces and "abcd" by 2.
      if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}
