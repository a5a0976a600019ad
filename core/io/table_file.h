// The record of a table's import (table.json): where the column files of a
// directory came from, how each column was scaled, and which of the table's
// records the directory holds. nettrain_import writes one into each set it
// writes; the trainers copy its columns and scaling into the network file,
// and the tools that give figures in the table's own units read it back.
//
// The trainers read it without a JSON library: the reader here takes the
// JSON that a careful writer of this format gives (RFC 8259, UTF-8), and
// converts each number's own text with std::from_chars, so a value read back
// has the bits that were written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One input or target column: its header name, its role ("input" or
// "target"), its column file, and the least and largest value of the
// training rows, from which its scaling is made.
struct TableColumn {
  std::string name;
  std::string role;
  std::string file;
  double min = 0.0;
  double max = 0.0;
  friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

// What a network needs to take and give a table's own units: the table it
// was trained from and its input and target columns, inputs first, each in
// the order of its column files.
struct TableScaling {
  std::string source;
  std::vector<TableColumn> columns;
  friend bool operator==(const TableScaling&, const TableScaling&) = default;
};

struct TableFile {
  static constexpr const char* kFormat = "nettrain-table";
  static constexpr int kVersion = 1;
  static constexpr const char* kInput = "input";
  static constexpr const char* kTarget = "target";
  // The scaling, as the file states it. The only rule there is.
  static constexpr const char* kRule =
      "min and max of the training rows; input (x - min) / (max - min); target 0.1 + 0.8 * ((t - min) / (max - min))";
  static constexpr const char* kSetNames[] = {"training", "validation", "test"};

  // The file name of the table as it was given on the command line.
  std::string source;
  // The set that this directory holds: "training", "validation" or "test".
  std::string set;
  std::vector<TableColumn> columns;
  // The header's other columns, in table order: neither inputs nor targets.
  std::vector<std::string> otherColumns;
  std::uint64_t seed = 1;
  double validation = 0.15;
  double test = 0.15;
  // The data records of the table (rows after the header, blank lines not
  // counted), and how many of them were kept (none dropped as incomplete).
  std::uint64_t records = 0;
  std::uint64_t kept = 0;
  // The records of the table in this set, numbered from 0 before any was
  // dropped, in table order.
  std::vector<std::uint64_t> setRecords;

  TableScaling Scaling() const { return {source, columns}; }
};

// The scaling, each operation one double rounding in this order. A target
// as the network gives it goes back into the table's units with
// UnscaleTarget.
inline double ScaleInput(double x, double min, double max) { return (x - min) / (max - min); }
inline double ScaleTarget(double t, double min, double max) { return 0.1 + 0.8 * ((t - min) / (max - min)); }
inline double UnscaleTarget(double y, double min, double max) { return min + (((y - 0.1) / 0.8) * (max - min)); }

// The file's text: JSON, every number in the shortest form that reads back
// as the same double.
std::string TableFileText(const TableFile& table);

// Appends the columns as the table file and the network file give them: a
// JSON array of {"name", "role", "file", "min", "max"} objects, one per line
// after indent.
void AppendTableColumns(std::string& text, const std::vector<TableColumn>& columns, const char* indent);

// Reads and checks a table file's text: JSON of the format and version that
// TableFileText writes, every member there, the rule above, columns with a
// role each, the inputs first, distinct names and files i1.txt ... and
// o1.txt ... in order, finite min below max, fractions in [0, 1) whose sum
// is below 1, and set records in ascending order below records. Throws
// RunError "WHERE: what is wrong".
TableFile ParseTableFile(const std::string& text, const std::string& where);

// The most bytes of a table file that ReadTableFile reads.
constexpr std::size_t kMostTableFileBytes = std::size_t{1} << 30;

// ParseTableFile of the file at path; RunError "cannot open PATH: reason"
// and so on when it cannot be read.
TableFile ReadTableFile(const std::string& path);

// The table file of a data directory (which ends in "/"), when it holds one.
std::optional<TableFile> ReadDirectoryTable(const std::string& directory);
constexpr const char* kTableFileName = "table.json";

// Whether two table files come from the same import: the same source, the
// same number of records and of records kept, the same seed and fractions,
// and the same columns with the same scaling, bit for bit. The set and its
// records may differ: they are what the sets of one import differ in.
bool FromTheSameImport(const TableFile& a, const TableFile& b);
