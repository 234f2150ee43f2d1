/*
 * Rows, the header first among them, are held until Render, which takes two passes because a
 * column's width depends on its longest cell in the whole table.
 */
#include "TextTable.h"

#include <algorithm>
#include <utility>

TextTable::TextTable(std::vector<std::string> header) { m_rows.push_back(std::move(header)); }

void TextTable::AddRow(std::vector<std::string> cells) { m_rows.push_back(std::move(cells)); }

std::string TextTable::Render() const {
  std::vector<std::size_t> widths;
  for (const auto& row : m_rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : m_rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The subtraction cannot wrap, as the first pass made widths[i] at least this cell's size.
      // "ab" in a column of width 5 is followed by 5 - 2 + 2 = 5 blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}
