// Reads tables and prints what the table reader makes of each, for
// fuzz/table_differential.py to compare with Python's csv module. The input
// on standard input is a sequence of tables, each a decimal byte count, a
// line end, and that many bytes; for each, one line on standard output:
// "E" when the reader refused the table, otherwise "D" and the delimiter's
// code, then each record as a tab-separated line of fields, each field in
// hexadecimal, then a line "." after the last record.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "delimited_table.h"
#include "error.h"

namespace {

std::string Hex(std::string_view field) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : field) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string count;
  while (std::getline(std::cin, count)) {
    std::string text(std::stoul(count), '\0');
    std::cin.read(text.data(), static_cast<std::streamsize>(text.size()));
    std::string out;
    try {
      DelimitedTable table(text, "t");
      out = 'D';
      out += std::to_string(static_cast<int>(table.dialect().delimiter));
      out += '\n';
      const auto line = [&out](const auto& fields) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
          if (k != 0) out += '\t';
          out += Hex(fields[k]);
        }
        out += '\n';
      };
      line(table.header());
      std::vector<std::string_view> fields;
      while (table.NextRecord(fields)) line(fields);
    } catch (const RunError&) {
      out = "E\n";
    }
    std::cout << out << ".\n";
  }
  return 0;
}
