// Fuzz target of the table reader: any bytes as the text of a table. The
// reader must neither crash nor read out of bounds nor hang; every field it
// gives lies in the text, unless its quoted text held a quote; no record is
// empty, and each starts on a later line; every cell reads as a number, as
// empty or as other text without fault. What the records are is
// checked against Python's csv module by fuzz/table_differential.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "delimited_table.h"
#include "error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    DelimitedTable table(text, "fuzz");
    const char delimiter = table.dialect().delimiter;
    std::vector<std::string_view> fields;
    std::size_t records = 0, lastLine = table.headerLine();
    while (table.NextRecord(fields)) {
      if (fields.empty() || table.recordLine() <= lastLine) std::abort();
      lastLine = table.recordLine();
      for (const std::string_view field : fields) {
        // A quoted field that held no doubled quote is given in place.
        const bool inText = field.data() >= text.data() && field.data() + field.size() <= text.data() + text.size();
        if (!inText && field.find('"') == std::string_view::npos) std::abort();
        double value = 0.0;
        ReadCell(field, delimiter, value);
        (void)value;
      }
      if (++records > size) std::abort();
    }
  } catch (const RunError&) {
  }
  return 0;
}
