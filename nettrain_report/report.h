// nettrain_report: compares the trainers' result files with their targets,
// prints the figures of the fit and draws it.
#pragma once

#include <string>
#include <vector>

struct ReportArguments {
  bool help = false;
  bool version = false;
  bool fixed = false;      // the result names of nettrain_fixed
  std::string svgPath;     // empty: fit.svg in the directory
  std::string directory;   // as given
  std::string usageError;  // set when the arguments are not usable
};

extern const char kReportUsage[];  // one line, without its line end
extern const char kReportHelp[];   // what follows the usage line for --help

// Reads the command line after the program name.
ReportArguments ParseReportArguments(const std::vector<std::string>& arguments);

// The values of a result file's text, one line each as the trainers write
// them with "%f\n" (a CR before the LF allowed); a NaN or an infinity is kept
// as one. Throws RunError naming path and the first line that is not of that
// form.
std::vector<double> ParseResults(const std::string& text, const std::string& path);

// Reads the result file at path. Throws RunError when it cannot be read or
// is not of the trainers' form; missingNote goes after the reason when there
// is no such file.
std::vector<double> ReadResults(const std::string& path, const std::string& missingNote = "");

// Reads the target column file at path as the trainers read it, with the
// same reader and the same limit of values.
std::vector<double> ReadTargets(const std::string& path);

// Writes text to path so that path holds either all of it or what it held
// before: the text goes to a neighbour first, which then takes path's place.
void WriteWholeFile(const std::string& path, const std::string& text);

// Reads the four files, writes the picture and prints the table. Throws
// RunError for any input it cannot use, before the picture is written.
void RunReport(const ReportArguments& arguments);
