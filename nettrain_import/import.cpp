/*
 * Turns a delimited table into directories of column files, one number per line, for training,
 * validation and testing. ParseImportArguments checks the command line and hands faults back as
 * text; RunImport does the work and throws RunError for a bad table. It reads the whole table into
 * memory, deals the kept rows into three sets by a seeded shuffle, takes each column's min and max
 * from the training rows and only then writes, so a fault in the table leaves the directories
 * untouched. The split knows a row by its position among the kept rows, and TableRows::records
 * turns that position into the record's number in the table.
 */
#include "import.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "console.h"
#include "dataset.h"
#include "delimited_table.h"
#include "error.h"
#include "file_set.h"
#include "files.h"
#include "options.h"

const char* const kImportHelp =
    "Reads a delimited table with a header row (comma, semicolon or tab, told from\n"
    "the header; RFC 4180 quotes; a decimal comma in a semicolon table) and writes\n"
    "it as a data directory: the inputs i1.txt ... and the targets o1.txt ..., one\n"
    "number per line, for the training rows into DIR, for the validation and test\n"
    "rows into DIR/validation and DIR/test, each with a table.json that records the\n"
    "columns, their scaling and the rows. Inputs are scaled into [0, 1], targets into\n"
    "[0.1, 0.9], by the min and max of the training rows.\n"
    "\n"
    "  --targets NAME,...   the target columns, by header name: o1.txt, o2.txt, ...\n"
    "  --inputs NAME,...    the input columns: i1.txt, ... (default: every other\n"
    "                       column, in table order)\n"
    "  --ignore NAME,...    columns left out of the default inputs (an id, a date)\n"
    "  --drop-incomplete    drop the rows with an empty input or target cell\n"
    "                       (default: such a row ends the run)\n"
    "  --validation F       the fraction of the rows for validation (default 0.15)\n"
    "  --test F             the fraction of the rows for testing (default 0.15)\n"
    "  --seed S             the seed of the shuffle that deals the rows (default 1)\n"
    "  --help, --version    show this help or the version\n"
    "\n"
    "A fraction of 0 writes no such set and removes an earlier import's. A bad table\n"
    "ends the run with one line naming the file, the line and the column, and\n"
    "nothing is written. A value may also follow its option after \"=\"\n"
    "(--seed=7); \"--\" ends the options. Names are split at commas: a column whose\n"
    "name holds a comma cannot be named, only taken among the default inputs.\n";

namespace {

// The names of a list option, split at its commas.
std::vector<std::string> Names(const std::string& option, const std::string& value, std::string& usageError) {
  // The result has at least one name: "a,,b" gives "a", "" and "b", and an empty value gives one
  // empty name. An empty name sets usageError unless an earlier fault is already there, so the
  // user sees the first one.
  std::vector<std::string> names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = value.find(',', from);
    names.push_back(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (names.back().empty() && usageError.empty()) usageError = option + " names an empty column name";
    if (comma == std::string::npos) return names;
    from = comma + 1;
  }
}

// The whole value must be one number: "0.2x" stops at the x and is refused. The range test is
// written as a negation so that a NaN, which from_chars can read, fails it too.
double Fraction(const std::string& option, const std::string& value, std::string& usageError) {
  double fraction = 0.0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), fraction);
  if (failure != std::errc() || end != value.data() + value.size() || !(fraction >= 0.0 && fraction < 1.0))
    if (usageError.empty()) usageError = option + " takes a fraction from 0 up to 1, not " + Quoted(value);
  return fraction;
}

}  // namespace

// The table and the directory are filled in only when no usage error was found. Help and version
// return before the values are looked at, so a bad fraction beside --help does not hide the help.
ImportArguments ParseImportArguments(const std::vector<std::string>& arguments) {
  static constexpr Option kOptions[] = {
      {"help"},
      {"version"},
      {"targets", "the target columns' names"},
      {"inputs", "the input columns' names"},
      {"ignore", "the names of columns to leave out"},
      {"drop-incomplete"},
      {"validation", "a fraction"},
      {"test", "a fraction"},
      {"seed", "a whole number"},
  };
  const CommandLine line = ReadCommandLine(arguments, kOptions);
  ImportArguments parsed;
  if (!line.error.empty()) {
    parsed.usageError = line.error;
    return parsed;
  }
  parsed.help = line.Has("help");
  parsed.version = line.Has("version");
  if (parsed.help || parsed.version) return parsed;
  parsed.dropIncomplete = line.Has("drop-incomplete");
  // A reference, so that whatever sets error below fills parsed.usageError.
  std::string& error = parsed.usageError;
  if (line.Has("targets")) parsed.targets = Names("--targets", line.Value("targets"), error);
  if (line.Has("inputs")) parsed.inputs = Names("--inputs", line.Value("inputs"), error);
  if (line.Has("ignore")) parsed.ignore = Names("--ignore", line.Value("ignore"), error);
  if (line.Has("validation")) parsed.validation = Fraction("--validation", line.Value("validation"), error);
  if (line.Has("test")) parsed.test = Fraction("--test", line.Value("test"), error);
  if (line.Has("seed")) {
    const std::string seed = line.Value("seed");
    // from_chars skips no blanks and takes no plus sign, and the check of end refuses text after
    // the digits, such as "7x".
    const auto [end, failure] = std::from_chars(seed.data(), seed.data() + seed.size(), parsed.seed);
    if ((failure != std::errc() || end != seed.data() + seed.size()) && error.empty())
      error = "--seed takes a whole number from 0 to 18446744073709551615, not " + Quoted(seed);
  }
  if (!error.empty()) return parsed;
  if (line.operands.size() != 2) {
    error = "a table and a directory are needed";
  } else if (parsed.targets.empty()) {
    error = "--targets is needed: the target columns by their header names";
  } else if (!(parsed.validation + parsed.test < 1.0)) {
    // Each fraction is below 1 by itself, but the two together need not be: 0.5 and 0.5 are
    // refused here.
    error = "--validation and --test leave no rows for training";
  } else {
    parsed.table = line.operands[0];
    parsed.directory = line.operands[1];
  }
  return parsed;
}

// Deals the positions 0 to rows - 1 into three disjoint sets that together hold each position
// once. The test set is cut from the front of the shuffled order, then validation, and training
// takes the rest: 20 rows with 0.15 and 0.15 give 3, 3 and 14. The same arguments give the same
// split.
RowSplit SplitRows(std::uint64_t rows, double validation, double test, std::uint64_t seed) {
  std::vector<std::uint64_t> order(rows);
  for (std::uint64_t r = 0; r < rows; ++r) order[r] = r;
  SplitMix64 random(seed);
  // A Fisher-Yates shuffle from the back: with 5 rows, i runs 4, 3, 2, 1, and each place swaps
  // with one at or before it. With 0 or 1 rows the body does not run. A change in the order or
  // number of draws would change the split that a seed stands for.
  for (std::uint64_t i = rows; i-- > 1;) std::swap(order[i], order[random.Next() % (i + 1)]);
  const double n = static_cast<double>(rows);
  const auto testRows = static_cast<std::uint64_t>(std::round(test * n));
  const auto validationRows = static_cast<std::uint64_t>(std::round(validation * n));
  RowSplit split;
  const auto first = order.begin();
  // The two min calls keep both ends inside order whatever the rounded counts are: validation gets
  // at most what the test set left.
  const auto testEnd = first + static_cast<std::ptrdiff_t>(std::min(testRows, rows));
  const auto validationEnd = testEnd + static_cast<std::ptrdiff_t>(std::min(validationRows, rows - (testEnd - first)));
  split.test.assign(first, testEnd);
  split.validation.assign(testEnd, validationEnd);
  split.training.assign(validationEnd, order.end());
  // Sorting puts the rows of each set back in table order; the shuffle decides only which set a
  // row falls in.
  for (std::vector<std::uint64_t>* set : {&split.training, &split.validation, &split.test})
    std::sort(set->begin(), set->end());
  return split;
}

namespace {

// The shortest text that reads back as the same double; 32 characters hold any of them.
std::string NumberText(double value) {
  char digits[32];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The columns an import reads, by their place in the header: the inputs,
// then the targets.
struct ChosenColumns {
  // The index into places is the column number u used from here on: u below inputs is an input,
  // the rest are targets. The same u finds a value in a row and a file in TableFile::columns.
  std::vector<std::size_t> places;
  std::size_t inputs = 0;
};

// Explicit inputs and targets keep the order in which the options name them; default inputs keep
// the header's order. An unknown name, or one named twice, ends the run.
ChosenColumns ChooseColumns(const ImportArguments& arguments, const DelimitedTable& table) {
  const std::vector<std::string>& header = table.header();
  const std::string at = arguments.table + ": line " + std::to_string(table.headerLine()) + ": ";
  std::unordered_map<std::string, std::size_t> placeOf;
  // A repeated header name is refused even if nobody asks for that column, since a name must lead
  // to one place.
  for (std::size_t c = 0; c < header.size(); ++c)
    if (const auto [found, added] = placeOf.emplace(header[c], c); !added)
      throw RunError(at + "the header names the column " + Quoted(header[c]) + " twice, as columns " +
                     std::to_string(found->second + 1) + " and " + std::to_string(c + 1));
  std::vector<int> role(header.size(), 0);  // 1 input, 2 target, 3 ignored
  // Gives each named column its role and returns the places in the order of names. A role already
  // set means a second mention, whether in the same option or another.
  const auto mark = [&](const std::vector<std::string>& names, int as, const char* option) {
    std::vector<std::size_t> places;
    for (const std::string& name : names) {
      const auto found = placeOf.find(name);
      if (found == placeOf.end())
        throw RunError(at + "the header has no column " + Quoted(name) + " (named by " + option + ")");
      if (role[found->second] != 0)
        throw RunError(at + "the column " + Quoted(name) + " is named twice by --targets, --inputs and --ignore");
      role[found->second] = as;
      places.push_back(found->second);
    }
    return places;
  };
  const std::vector<std::size_t> targets = mark(arguments.targets, 2, "--targets");
  // Only the role matters here, so the places are dropped. Targets and ignored columns must be
  // marked before the default inputs are gathered, or they would be taken as inputs.
  mark(arguments.ignore, 3, "--ignore");
  ChosenColumns chosen;
  if (!arguments.inputs.empty()) {
    chosen.places = mark(arguments.inputs, 1, "--inputs");
  } else {
    // With the header id,a,b,y, the target y and id ignored, this takes places 1 and 2; the target
    // then follows as place 3, and inputs is 2.
    for (std::size_t c = 0; c < header.size(); ++c)
      if (role[c] == 0) chosen.places.push_back(c);
  }
  if (chosen.places.empty()) throw RunError(at + "no column of the header is left for the inputs");
  chosen.inputs = chosen.places.size();
  chosen.places.insert(chosen.places.end(), targets.begin(), targets.end());
  return chosen;
}

// The rows of the table: the values of the chosen columns, row-major, of
// the records kept, and the number of each kept record.
struct TableRows {
  // Row r, column u is at r * width + u, where r counts kept rows only and width is the number of
  // chosen columns.
  std::vector<double> values;
  std::vector<std::uint64_t> records;
  // Counts dropped records too, so read less the size of records is the number dropped.
  std::uint64_t read = 0;
};

void ReadRows(const ImportArguments& arguments, DelimitedTable& table, const ChosenColumns& chosen, TableRows& rows) {
  const std::vector<std::string>& header = table.header();
  const char delimiter = table.dialect().delimiter;
  const std::size_t width = chosen.places.size();
  std::vector<std::string_view> fields;
  std::vector<double> row(width);
  while (table.NextRecord(fields)) {
    // Built only for a message: most rows need none.
    const auto at = [&] { return arguments.table + ": line " + std::to_string(table.recordLine()) + ": "; };
    // The places below index fields directly, so the record's width is checked against the
    // header's first.
    table.RequireHeaderWidth(fields);
    bool incomplete = false;
    for (std::size_t u = 0; u < width; ++u) {
      const std::string_view cell = fields[chosen.places[u]];
      const std::string& name = header[chosen.places[u]];
      // Only chosen columns are read as numbers, so an ignored date or name may hold any text.
      switch (ReadCell(cell, delimiter, row[u])) {
        case CellKind::Number:
          if (!std::isfinite(row[u]))
            throw RunError(at() + "column " + Quoted(name) + ": " + QuotedStart(cell) +
                           " is beyond the range of a double");
          break;
        case CellKind::Empty:
          if (!arguments.dropIncomplete)
            throw RunError(at() + "column " + Quoted(name) + ": the cell is empty (--drop-incomplete drops such rows)");
          // The loop goes on after an empty cell: a later cell of the same row that is not a
          // number still ends the run, even with --drop-incomplete.
          incomplete = true;
          break;
        case CellKind::Other:
          throw RunError(at() + "column " + Quoted(name) + ": " + QuotedStart(cell) + " is not a number");
      }
    }
    if (!incomplete) {
      rows.values.insert(rows.values.end(), row.begin(), row.end());
      // The number is taken before read is advanced, so records count from 0. If the second of
      // three is dropped, records holds 0 and 2, and read ends at 3.
      rows.records.push_back(rows.read);
    }
    ++rows.read;
  }
}

// The files of the column set in directory beyond the first count of
// their kind: i(count + 1).txt ... while they follow without a gap.
std::vector<std::string> FilesBeyond(const std::string& directory, bool input, std::size_t count) {
  std::vector<std::string> paths;
  std::error_code unknown;
  // ColumnFileName counts from 0, so k = count is the first file past the set. symlink_status does
  // not follow links, so a dangling link counts as a file too.
  for (int k = static_cast<int>(count);; ++k) {
    const std::string path = directory + ColumnFileName(input, k);
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, unknown))) return paths;
    paths.push_back(path);
  }
}

void MakeDirectory(const std::string& directory) {
  std::error_code failure;
  std::filesystem::create_directories(directory, failure);
  if (failure) throw RunError("cannot create the directory " + directory + ": " + failure.message());
}

// Writes one set's column files and table file into directory (which ends
// in "/"), all or nothing, removing the column files of an earlier import
// beyond this one's; or, for a set of no rows, removes an earlier import's
// set there.
void WriteSet(const std::string& directory, const TableFile& table, const std::vector<std::string>& texts,
              std::size_t inputs) {
  // The columns hold inputs first, then targets, so the rest after inputs are targets.
  const std::size_t targets = table.columns.size() - inputs;
  std::vector<std::string> paths;
  std::vector<std::optional<std::string>> contents;
  const bool empty = table.setRecords.empty();
  if (!empty) {
    MakeDirectory(directory);
    for (std::size_t u = 0; u < texts.size(); ++u) {
      paths.push_back(directory + table.columns[u].file);
      contents.emplace_back(texts[u]);
    }
  } else {
    std::error_code unknown;
    // A set without rows has nothing to remove when its directory does not exist, and none is made
    // for it.
    if (!std::filesystem::is_directory(directory, unknown)) return;
  }
  // An empty set starts from count 0 and so takes all the column files. Otherwise only the surplus
  // goes: after an import with 5 inputs, one with 3 removes i4.txt and i5.txt.
  for (const bool input : {true, false})
    for (std::string& path : FilesBeyond(directory, input, empty ? 0 : input ? inputs : targets)) {
      paths.push_back(std::move(path));
      // An empty optional marks the path for removal. paths and contents run in step, so each path
      // needs exactly one entry here.
      contents.emplace_back();
    }
  std::error_code unknown;
  if (!empty || std::filesystem::exists(std::filesystem::symlink_status(directory + kTableFileName, unknown))) {
    paths.push_back(directory + kTableFileName);
    contents.emplace_back(empty ? std::optional<std::string>() : TableFileText(table));
  }
  if (paths.empty()) return;
  FileSet set(paths, FileSet::Mode::Text);
  set.ReplaceOrRemove(contents);
}

// What the sets are made of; the table's text is gone once they are read.
struct ReadTable {
  std::vector<std::string> header;
  ChosenColumns chosen;
  TableRows rows;
};

ReadTable ReadWholeTable(const ImportArguments& arguments) {
  const std::string text = ReadTableText(arguments.table);
  // The reader works on text, which must therefore outlive it; both end with this function, and
  // the header is copied out on return.
  DelimitedTable table(ColumnBody(arguments.table, text), arguments.table);
  ChosenColumns chosen = ChooseColumns(arguments, table);
  // Room for as many rows as there are line ends: the pages that no row
  // reaches are never touched, and the values are never moved.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                                     std::count(text.begin(), text.end(), '\r')) +
                            1;
  TableRows rows;
  // The count may be too high but not too low: "\r\n" counts twice, and the 1 added covers a last
  // line without an end.
  rows.values.reserve(lines * chosen.places.size());
  rows.records.reserve(lines);
  ReadRows(arguments, table, chosen, rows);
  return {table.header(), std::move(chosen), std::move(rows)};
}

}  // namespace

void RunImport(const ImportArguments& arguments) {
  ReadTable read = ReadWholeTable(arguments);
  const std::vector<std::string>& header = read.header;
  const ChosenColumns& chosen = read.chosen;
  TableRows& rows = read.rows;
  const std::uint64_t kept = rows.records.size();
  if (kept != rows.read)
    Warn("dropped " + std::to_string(rows.read - kept) + " of the " + std::to_string(rows.read) + " rows of " +
         arguments.table + ", each for an empty input or target cell");

  // The split covers the kept rows, not the table's records, so dropped rows do not shift the
  // fractions.
  RowSplit split = SplitRows(kept, arguments.validation, arguments.test, arguments.seed);
  // Checked before the scaling, which starts from training[0].
  if (split.training.size() < 3)
    throw RunError(arguments.table + ": its " + std::to_string(kept) + " rows leave " +
                   std::to_string(split.training.size()) + " for training, fewer than the 3 a run trains on");

  // The scaling, from the training rows alone.
  const std::size_t width = chosen.places.size();
  TableFile base;
  base.source = std::filesystem::path(arguments.table).filename().string();
  base.seed = arguments.seed;
  base.validation = arguments.validation;
  base.test = arguments.test;
  base.records = rows.read;
  base.kept = kept;
  for (std::size_t u = 0; u < width; ++u) {
    const bool input = u < chosen.inputs;
    // Targets are numbered from 0 again: with 2 inputs, u = 2 is the first target and goes to
    // o1.txt.
    TableColumn column{header[chosen.places[u]], input ? TableFile::kInput : TableFile::kTarget,
                       ColumnFileName(input, static_cast<int>(input ? u : u - chosen.inputs)), 0.0, 0.0};
    column.min = column.max = rows.values[split.training[0] * width + u];
    // Validation and test rows stay out of the min and max, so the scaling takes nothing from the
    // rows held back.
    for (const std::uint64_t r : split.training) {
      const double v = rows.values[r * width + u];
      column.min = std::min(column.min, v);
      column.max = std::max(column.max, v);
    }
    // Equal ends leave no span to scale by.
    if (column.min == column.max)
      throw RunError(arguments.table + ": column " + Quoted(column.name) + " holds " + NumberText(column.min) +
                     " in every training row: it cannot be scaled, and carries nothing to learn");
    base.columns.push_back(std::move(column));
  }
  // Lists what was read past: ignored columns, and those left unnamed when --inputs is given.
  for (std::size_t c = 0; c < header.size(); ++c)
    if (std::find(chosen.places.begin(), chosen.places.end(), c) == chosen.places.end())
      base.otherColumns.push_back(header[c]);

  const std::string directory = arguments.directory + (arguments.directory.ends_with('/') ? "" : "/");
  // Training comes last: if writing the test or validation set throws, the training files have not
  // been replaced yet. Each set is a separate write, so an earlier one stays written when a later
  // one fails.
  const std::pair<const char*, std::vector<std::uint64_t>*> sets[] = {
      {"test", &split.test}, {"validation", &split.validation}, {"training", &split.training}};
  for (const auto& [name, positions] : sets) {
    // Each set starts from a fresh copy of base, whose setRecords is empty; the columns and their
    // scaling are the same in all three.
    TableFile set = base;
    set.set = name;
    std::vector<std::string> texts(width);
    for (std::size_t u = 0; u < width; ++u) {
      const bool input = u < chosen.inputs;
      const double min = base.columns[u].min, max = base.columns[u].max;
      std::string& column = texts[u];
      // The 20 characters a number are only an estimate to spare reallocations; the string grows
      // if they fall short.
      column.reserve(positions->size() * 20);
      char digits[32];
      for (const std::uint64_t r : *positions) {
        const double v = rows.values[r * width + u];
        const double scaled = input ? ScaleInput(v, min, max) : ScaleTarget(v, min, max);
        column.append(digits, std::to_chars(digits, digits + sizeof digits, scaled).ptr);
        column += '\n';
      }
    }
    // Turns positions among the kept rows back into record numbers: with record 1 dropped,
    // position 1 is recorded as 2.
    for (const std::uint64_t r : *positions) set.setRecords.push_back(rows.records[r]);
    const bool training = std::string_view(name) == "training";
    // The training set goes into the directory itself, the other two into subdirectories of their
    // names.
    WriteSet(training ? directory : directory + name + "/", set, texts, chosen.inputs);
  }
}
