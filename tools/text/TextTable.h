// Lines of cells printed in aligned columns, two spaces apart, for people
// reading a terminal. Widths are the columns a terminal gives the text in the
// character set of the locale (wide characters, such as Chinese ones, take
// two), or bytes for a text that is not valid in it.
#pragma once

#include <string>
#include <vector>

class TextTable {
 public:
  TextTable() = default;
  explicit TextTable(std::vector<std::string> header);
  void AddRow(std::vector<std::string> cells);
  // Every line ends with a new line; trailing blanks are dropped.
  std::string Render() const;

 private:
  std::vector<std::vector<std::string>> m_rows;
};
