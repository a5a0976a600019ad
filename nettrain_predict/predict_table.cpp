// nettrain_predict on a table: the inputs by their names, scaled as the
// network's table scaled them, and the predictions back in the table's units,
// written after every column of the table as it was.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "cpus.h"
#include "dataset.h"
#include "delimited_table.h"
#include "error.h"
#include "file_set.h"
#include "predict.h"
#include "table_file.h"

namespace {

// The table's name with "-predicted" before its extension: plants.csv gives
// plants-predicted.csv, beside it.
std::string PredictedTableName(const std::string& table) {
  const std::filesystem::path path(table);
  const std::string extension = path.extension().string();
  return table.substr(0, table.size() - extension.size()) + "-predicted" + extension;
}

// Why the predicted table may not go to out, or empty when it may: the
// table itself under any name, or something other than a regular file,
// which the write would take the place of.
std::string RefusedOutput(const std::string& out, const std::string& table) {
  namespace fs = std::filesystem;
  std::error_code unknown;
  const fs::file_status status = fs::status(out, unknown);
  if (!fs::exists(status)) return "";
  if (!fs::is_regular_file(status))
    return "--output " + out + " is not a regular file: the predictions would take its place";
  std::error_code different;
  if (fs::equivalent(out, table, different))
    return out + " is the table " + table + " itself: the predictions would take its place";
  return "";
}

// A field as the table's dialect writes it: in double quotes, each inner
// one doubled, when it holds the delimiter, a quote or a line end.
void AppendField(std::string& line, std::string_view field, char delimiter) {
  if (field.find_first_of(std::string{delimiter, '"', '\r', '\n'}) == std::string_view::npos) {
    line += field;
    return;
  }
  line += '"';
  for (const char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void AppendValue(std::string& line, double value, int digits, bool decimalComma) {
  char number[64];
  char* const end = digits == 0
                        ? std::to_chars(number, number + sizeof number, value).ptr
                        : std::to_chars(number, number + sizeof number, value, std::chars_format::general, digits).ptr;
  for (char* c = number; c != end; ++c)
    if (*c == '.' && decimalComma) *c = ',';
  line.append(number, end);
}

}  // namespace

void PredictTable(const PredictArguments& arguments, const NetworkFile& network,
                  const std::vector<double>& parameters) {
  const std::string& path = arguments.directory;
  if (!network.table)
    throw RunError(arguments.network + " was not trained on an imported table: it has no scaling to read " + path +
                   " with; give it a directory of column files in its own units");
  const std::string out = arguments.output.empty() ? PredictedTableName(path) : arguments.output;
  if (const std::string refused = RefusedOutput(out, path); !refused.empty()) throw RunError(refused);
  // A place where the predictions cannot go fails before any work.
  FileSet predicted({out}, FileSet::Mode::Binary);

  std::vector<const TableColumn*> inputs, targets;
  for (const TableColumn& column : network.table->columns)
    (column.role == TableFile::kInput ? inputs : targets).push_back(&column);

  const std::string text = ReadTableText(path);
  const std::string_view body = ColumnBody(path, text);
  DelimitedTable table(body, path);
  const std::string_view headerText = table.recordText();
  const char delimiter = table.dialect().delimiter;
  const std::vector<std::string>& header = table.header();
  const std::string headerAt = path + ": line " + std::to_string(table.headerLine()) + ": ";
  std::vector<std::size_t> places;
  for (const TableColumn* column : inputs) {
    std::size_t found = header.size();
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (header[c] != column->name) continue;
      if (found != header.size())
        throw RunError(headerAt + "the header names the input column " + Quoted(column->name) + " twice, as columns " +
                       std::to_string(found + 1) + " and " + std::to_string(c + 1));
      found = c;
    }
    if (found == header.size())
      throw RunError(headerAt + "the header has no column " + Quoted(column->name) + ", an input of the network in " +
                     arguments.network);
    places.push_back(found);
  }

  // The inputs in the network's units, row by row, and each record's text.
  const std::size_t I = inputs.size(), O = targets.size();
  std::vector<double> in;
  std::vector<std::string_view> records;
  bool decimalComma = false;
  std::vector<std::string_view> fields;
  while (table.NextRecord(fields)) {
    table.RequireHeaderWidth(fields);
    for (std::size_t i = 0; i < I; ++i) {
      const std::string_view cell = fields[places[i]];
      const std::string at =
          path + ": line " + std::to_string(table.recordLine()) + ": column " + Quoted(inputs[i]->name) + ": ";
      double x = 0.0;
      switch (ReadCell(cell, delimiter, x)) {
        case CellKind::Number:
          if (!std::isfinite(x)) throw RunError(at + QuotedStart(cell) + " is beyond the range of a double");
          break;
        case CellKind::Empty:
          throw RunError(at + "the cell is empty: a prediction needs every input");
        case CellKind::Other:
          throw RunError(at + QuotedStart(cell) + " is not a number");
      }
      decimalComma = decimalComma || (delimiter == ';' && cell.find(',') != std::string_view::npos);
      in.push_back(ScaleInput(x, inputs[i]->min, inputs[i]->max));
    }
    records.push_back(table.recordText());
  }

  const std::size_t rows = records.size();
  std::vector<double> a2(rows * O);
  ForwardPass(network.shape, parameters, in.data(), rows, a2.data(), UsableCpuCount());

  // The table as it was, the byte-order mark included, each record followed
  // by the predictions in its units.
  const std::string& lineEnd = table.dialect().lineEnd;
  std::string written(text.data(), static_cast<std::size_t>(body.data() - text.data()));
  written.reserve(text.size() + rows * O * 26);
  written += headerText;
  for (const TableColumn* column : targets) {
    written += delimiter;
    AppendField(written, "predicted " + column->name, delimiter);
  }
  written += lineEnd;
  for (std::size_t r = 0; r < rows; ++r) {
    written += records[r];
    for (std::size_t o = 0; o < O; ++o) {
      written += delimiter;
      AppendValue(written, UnscaleTarget(a2[r * O + o], targets[o]->min, targets[o]->max), arguments.digits,
                  decimalComma);
    }
    written += lineEnd;
  }
  predicted.Replace({written});
}
