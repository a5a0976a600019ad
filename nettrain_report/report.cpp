#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "dataset.h"
#include "error.h"
#include "figures.h"
#include "files.h"
#include "picture.h"
#include "results.h"

const char kReportUsage[] = "usage: nettrain_report [--fixed] [--svg FILE] DIR";
const char kReportHelp[] =
    "Compares the results of nettrain in DIR (output1.txt, output2.txt) with the\n"
    "targets o1.txt and o2.txt, prints the figures of the fit, one line per output,\n"
    "and draws the results against the targets and the errors by sample in an SVG\n"
    "file.\n"
    "\n"
    "  --fixed     compare the results of nettrain_fixed (Output, Output2)\n"
    "  --svg FILE  write the picture to FILE instead of DIR/fit.svg\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

ReportArguments ParseReportArguments(const std::vector<std::string>& arguments) {
  ReportArguments parsed;
  std::vector<std::string> operands;
  auto fail = [&parsed](const std::string& message) {
    parsed.usageError = message;
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
#if defined(_WIN32)
    if (!optionsEnded && argument == "/?") {
      parsed.help = true;
      continue;
    }
#endif
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      parsed.help = true;
    } else if (argument == "--version") {
      parsed.version = true;
    } else if (argument == "--fixed") {
      parsed.fixed = true;
    } else if (argument == "--svg" || argument.starts_with("--svg=")) {
      if (argument == "--svg") {
        if (i + 1 == arguments.size()) return fail("--svg needs a file name");
        parsed.svgPath = arguments[++i];
      } else {
        parsed.svgPath = argument.substr(6);
      }
      if (parsed.svgPath.empty()) return fail("--svg needs a file name");
    } else {
      return fail("unknown option " + argument);
    }
  }
  if (parsed.help || parsed.version) return parsed;
  if (operands.empty()) return fail("no data directory given");
  if (operands.size() > 1) return fail("one data directory expected, " + std::to_string(operands.size()) + " given");
  if (operands[0].empty()) return fail("the data directory is an empty text");
  parsed.directory = operands[0];
  return parsed;
}

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The start of a line as a message shows it.
std::string Shown(std::string_view line) {
  constexpr std::size_t shownBytes = 24;
  return Quoted(line.substr(0, shownBytes)) + (line.size() > shownBytes ? "..." : "");
}

// A line as "%f" writes a double: "-" for a negative value, digits, the
// point and six digits, or a NaN or an infinity as C libraries spell them
// ("nan", "-nan", "nan(ind)" ..., "inf", "-inf").
bool ParseResultLine(const std::string& line, double& value) {
  const bool negative = !line.empty() && line[0] == '-';
  const std::string body = line.substr(negative ? 1 : 0);
  if (body == "inf") {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (body == "nan" || (body.starts_with("nan(") && body.back() == ')')) {
    for (std::size_t i = 4; i + 1 < body.size(); ++i)
      if (!IsDigit(body[i]) && !IsLetter(body[i]) && body[i] != '_') return false;
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::size_t i = 0;
  while (i < body.size() && IsDigit(body[i])) ++i;
  if (i == 0 || i + 7 != body.size() || body[i] != '.') return false;
  for (std::size_t j = i + 1; j < body.size(); ++j)
    if (!IsDigit(body[j])) return false;
  value = std::strtod(line.c_str(), nullptr);
  return true;
}

// "sample 4 (line 5)": samples count from 0 as in the table, lines from 1 as
// in an editor.
std::string SampleAndLine(std::size_t sample) {
  return "sample " + std::to_string(sample) + " (line " + std::to_string(sample + 1) + ")";
}

std::string Join(const std::string& directory, const char* name) {
  if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) return directory + name;
  return directory + "/" + name;
}

// The targets and results of one output, checked to pair up.
struct Pair {
  std::string targetPath, resultPath;
  std::vector<double> targets, results;
};

// trainer is the program whose results these are, named when a result file
// is not there yet.
Pair ReadPair(const std::string& directory, const char* targetName, const char* resultName, const char* trainer) {
  Pair pair{Join(directory, targetName), Join(directory, resultName), {}, {}};
  pair.targets = ReadTargets(pair.targetPath);
  pair.results = ReadResults(pair.resultPath, std::string(" (run ") + trainer + " first)");
  const std::size_t targets = pair.targets.size();
  const std::size_t results = pair.results.size();
  if (targets == 0 && results == 0)
    throw RunError(pair.resultPath + " and " + pair.targetPath + " hold no values: nothing to compare");
  if (targets != results) {
    // A target file is read no further than the trainers read it, so the
    // count it gives may be that limit rather than its length.
    const std::string targetSide = targets == static_cast<std::size_t>(RowsCapacity)
                                       ? "the trainers read " + std::to_string(targets) + " from " + pair.targetPath
                                       : pair.targetPath + " holds " + std::to_string(targets);
    throw RunError(pair.resultPath + " holds " + std::to_string(results) + (results == 1 ? " value" : " values") +
                   " but " + targetSide + ": they do not pair up sample by sample");
  }
  return pair;
}

}  // namespace

std::vector<double> ParseResults(const std::string& text, const std::string& path) {
  std::vector<double> values;
  std::size_t start = 0;
  while (start < text.size()) {
    // A line ends in LF, CR LF or CR alone.
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos)
      throw RunError(path + " ends inside " + SampleAndLine(values.size()) +
                     ", before its line end: " + Shown(std::string_view(text).substr(start)) +
                     "; the file was cut short");
    const std::string line = text.substr(start, end - start);
    double value;
    if (!ParseResultLine(line, value))
      throw RunError(path + " " + SampleAndLine(values.size()) + " is not a result line: " + Shown(line) +
                     "; expected a number with six digits after the point, as the trainers write them");
    values.push_back(value);
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return values;
}

std::vector<double> ReadResults(const std::string& path, const std::string& missingNote) {
  // Binary, so that the text is checked as it stands on any system.
  errno = 0;
  const OpenFile file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    const int error = errno;
    throw RunError(SystemFailure("cannot open", path, error) + (error == ENOENT ? missingNote : ""));
  }
  // No result file of the trainers is longer than their longest lines, one
  // per value they read, and a file that is (a device, an endless stream)
  // is read no further than that.
  const std::size_t longest = (static_cast<std::size_t>(RowsCapacity) + 1) * kLongestResultLine;
  std::string text;
  char block[1 << 16];
  std::size_t got;
  errno = 0;
  while (text.size() <= longest && (got = std::fread(block, 1, sizeof block, file.get())) > 0) text.append(block, got);
  if (std::ferror(file.get())) throw RunError(SystemFailure("cannot read", path, errno));
  if (text.size() > longest)
    throw RunError(path + " is longer than " + std::to_string(longest) +
                   " bytes, more than the trainers write for the values they read: not a result file");
  return ParseResults(text, path);
}

std::vector<double> ReadTargets(const std::string& path) {
  // With the trainers' own reader, so that the values are those the
  // training saw.
  struct Column {
    double rows[RowsCapacity][1];
  };
  const auto column = std::make_unique<Column>();
  const int read = LoadColumn(path, column->rows, 0).held;
  std::vector<double> targets(static_cast<std::size_t>(read));
  for (int r = 0; r < read; ++r) targets[static_cast<std::size_t>(r)] = column->rows[r][0];
  return targets;
}

namespace {

const char* const kTargetNames[] = {"o1.txt", "o2.txt"};

std::vector<std::string> ResultNames(const ReportArguments& arguments) {
  if (arguments.fixed) return {"Output", "Output2"};
  return {"output1.txt", "output2.txt"};
}

std::string PicturePath(const ReportArguments& arguments) {
  return arguments.svgPath.empty() ? Join(arguments.directory, "fit.svg") : arguments.svgPath;
}

}  // namespace

std::string RefusedPicture(const ReportArguments& arguments) {
  if (arguments.svgPath.empty()) return "";
  namespace fs = std::filesystem;
  const std::string& svg = arguments.svgPath;
  std::error_code unknown;
  const fs::file_status status = fs::status(svg, unknown);
  if (!fs::exists(status)) return "";
  // A directory is told when the picture is written, as "cannot create".
  if (fs::is_directory(status)) return "";
  if (!fs::is_regular_file(status))
    return "--svg " + svg + " is not a regular file: the picture would take its place";
  std::vector<std::string> inputs;
  for (const char* target : kTargetNames) inputs.push_back(Join(arguments.directory, target));
  for (const std::string& result : ResultNames(arguments)) inputs.push_back(Join(arguments.directory, result.c_str()));
  for (const std::string& input : inputs) {
    std::error_code different;
    if (fs::equivalent(svg, input, different))
      return "--svg " + svg + " is the input file " + input + ": the picture would take its place";
  }
  return "";
}

void RunReport(const ReportArguments& arguments) {
  const std::vector<std::string> resultNames = ResultNames(arguments);
  std::vector<FitLine> lines;
  std::vector<FittedOutput> outputs;
  for (int o = 0; o < 2; ++o) {
    Pair pair = ReadPair(arguments.directory, kTargetNames[o], resultNames[o].c_str(),
                         arguments.fixed ? "nettrain_fixed" : "nettrain");
    const Fit fit = MeasureFit(pair.targets, pair.results);
    lines.push_back({resultNames[o], fit});
    outputs.push_back({resultNames[o], kTargetNames[o], std::move(pair.targets), std::move(pair.results), fit});
  }
  FileSet picture({PicturePath(arguments)}, FileSet::Mode::Binary);
  picture.Replace({DrawFit(outputs)});
  std::fputs(FormatTable(lines).c_str(), stdout);
}
