// nettrain_report: compares the trainers' result files with their targets,
// prints the figures of the fit and draws it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "configuration.h"

struct ReportArguments {
  bool help = false;
  bool version = false;
  bool fixed = false;        // the result names of nettrain_fixed
  bool predictions = false;  // prediction1.txt, ... of nettrain_predict, of any length
  std::string curve;         // a network file whose learning curve to draw
  std::string table;         // a table that nettrain_predict wrote, with its targets
  std::string svgPath;       // empty: fit.svg in the directory
  std::string directory;     // as given
  std::string usageError;    // set when the arguments are not usable
};

extern const char kReportUsage[];  // one line, without its line end
extern const char kReportHelp[];   // --help: the usage lines, as help2man reads a synopsis, and the rest

// Reads the command line after the program name.
ReportArguments ParseReportArguments(const std::vector<std::string>& arguments);

// The longest line of a result file: "%f" of the largest double and a CR LF.
constexpr std::size_t kLongestResultLine = 320;

// The values of a result file's text, one line each as the trainers write
// them with "%f" and a line end (LF, CR LF or CR alone); a NaN or an infinity
// is kept as one. Throws RunError naming path and the first line that is not of that
// form.
std::vector<double> ParseResults(const std::string& text, const std::string& path);

// Reads the result file at path, up to one line of kLongestResultLine bytes
// more than the samples values that the trainer read. Throws RunError when it cannot be
// read, is longer, or is not of the trainers' form; missingNote goes after
// the reason when there is no such file.
std::vector<double> ReadResults(const std::string& path, const std::string& missingNote = "",
                                int samples = RowsCapacity);

// Reads the target column file at path as the trainers read it, with the
// same reader and the same limit of values: samples, the built-in number or
// what the network file of a run records.
std::vector<double> ReadTargets(const std::string& path, int samples = RowsCapacity);

// Why the picture may not go to the path that --svg gave, or empty when it
// may: an existing path that is not a regular file or a directory, or one
// that is one of the report's input files (the same file under any name).
// Without --svg, a --curve network file that is not a regular file (a
// device, a pipe) is refused: the picture's name would be made from it.
std::string RefusedPicture(const ReportArguments& arguments);

// Reads the four files, writes the picture and prints the table. Throws
// RunError for any input it cannot use, before the picture is written.
void RunReport(const ReportArguments& arguments);
