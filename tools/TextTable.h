// Lines of cells printed in aligned columns, two spaces apart, for people
// reading a terminal. Widths count bytes.
#pragma once

#include <string>
#include <vector>

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header);
  void AddRow(std::vector<std::string> cells);
  // Every line ends with a new line; trailing blanks are dropped.
  std::string Render() const;

 private:
  std::vector<std::vector<std::string>> m_rows;
};
