// nettrain_import: a delimited table into a data directory of column files,
// its rows split into training, validation and test sets, every input scaled
// into [0, 1] and every target into [0.1, 0.9] by the training rows' min and
// max, with a table file (table_file.h) in each set's directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "splitmix64.h"
#include "table_file.h"

struct ImportArguments {
  std::string table;
  std::string directory;
  std::vector<std::string> targets;
  std::vector<std::string> inputs;  // empty: every column that is no target and not ignored
  std::vector<std::string> ignore;
  bool dropIncomplete = false;
  double validation = 0.15;
  double test = 0.15;
  std::uint64_t seed = 1;
  bool help = false;
  bool version = false;
  std::string usageError;  // set when the arguments cannot be used
};

// The usage line without its "Usage: " or "usage: ", as --help (for help2man)
// and a usage error (as the other programs' usage errors) begin it.
inline constexpr const char* kImportSynopsis =
    "nettrain_import TABLE DIR --targets NAME[,NAME...] [--inputs NAME,...] [--ignore NAME,...] "
    "[--drop-incomplete] [--validation F] [--test F] [--seed S]";

extern const char* const kImportHelp;

// The command line after the program's name, in the one grammar of the
// options (options.h): the table and the directory, and the options.
ImportArguments ParseImportArguments(const std::vector<std::string>& arguments);

// The rows 0 ... rows - 1 dealt into the three sets: shuffled by
// Fisher-Yates from the last row down with SplitMix64 from seed, the first
// round(test * rows) of them the test rows, the next round(validation *
// rows) the validation rows, the rest the training rows; each set in
// ascending order.
struct RowSplit {
  std::vector<std::uint64_t> training, validation, test;
};
RowSplit SplitRows(std::uint64_t rows, double validation, double test, std::uint64_t seed);

// Reads the table, checks it, splits and scales its rows and writes the
// sets (see kImportHelp). Throws RunError with one line; nothing is written
// unless every check has passed.
void RunImport(const ImportArguments& arguments);
