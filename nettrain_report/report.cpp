#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "dataset.h"
#ifdef NETTRAIN_READS_NETWORK_FILES
#include "network_reader.h"
#endif
#include "console.h"
#include "delimited_table.h"
#include "error.h"
#include "figures.h"
#include "file_set.h"
#include "files.h"
#include "options.h"
#include "picture.h"
#include "table_file.h"

const char kReportUsage[] =
    "usage: nettrain_report [--fixed | --predictions] [--svg FILE] DIR | nettrain_report [--svg FILE] --curve NETWORK "
    "| "
    "nettrain_report [--svg FILE] --table OUT.csv";
const char kReportHelp[] =
    "Usage: nettrain_report [--fixed | --predictions] [--svg FILE] DIR\n"
    "   or: nettrain_report [--svg FILE] --curve NETWORK\n"
    "   or: nettrain_report [--svg FILE] --table OUT.csv\n"
    "Compares the results of nettrain in DIR (output1.txt, output2.txt, ...) with\n"
    "the targets o1.txt, o2.txt, ..., prints the figures of the fit, one line per\n"
    "output, and draws the results against the targets and the errors by sample in\n"
    "an SVG file. The outputs are as many as the network file beside the results\n"
    "(network.json, network_fixed.json) has, or else as many result files as follow\n"
    "each other in DIR. A directory that nettrain_import wrote (with a table.json) is\n"
    "reported in the table's units, its outputs named by the table's columns.\n"
    "\n"
    "  --fixed          compare the results of nettrain_fixed (Output, Output2, ...),\n"
    "                   drawn in DIR/fit_fixed.svg\n"
    "  --predictions    compare the predictions of nettrain_predict (prediction1.txt,\n"
    "                   prediction2.txt, ...) with o1.txt, o2.txt, ..., of any length,\n"
    "                   drawn in DIR/fit_predictions.svg\n"
    "  --curve NETWORK  draw the learning curve of a network file (network.json or\n"
    "                   network_fixed.json): the RMSE of each output by iteration, in\n"
    "                   NETWORK's name with _curve.svg for .json\n"
    "  --table OUT.csv  compare the predictions in a table that nettrain_predict wrote\n"
    "                   (columns \"predicted NAME\") with the table's own columns NAME,\n"
    "                   in the table's units, drawn in OUT's name with _fit.svg\n"
    "  --svg FILE       write the picture to FILE instead\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "A value may also follow its option after \"=\" (--svg=FILE); \"--\" ends the options.\n";

ReportArguments ParseReportArguments(const std::vector<std::string>& arguments) {
  static constexpr Option kOptions[] = {
      {"help"},
      {"version"},
      {"fixed"},
      {"predictions"},
      {"curve", "a network file"},
      {"svg", "a file name"},
      {"table", "a predicted table"},
  };
  const CommandLine line = ReadCommandLine(arguments, kOptions);
  ReportArguments parsed;
  auto fail = [&parsed](const std::string& message) {
    parsed.usageError = message;
    return parsed;
  };
  if (!line.error.empty()) return fail(line.error);
  parsed.help = line.Has("help");
  parsed.version = line.Has("version");
  parsed.fixed = line.Has("fixed");
  parsed.predictions = line.Has("predictions");
  parsed.curve = line.Value("curve");
  parsed.table = line.Value("table");
  parsed.svgPath = line.Value("svg");
  const std::vector<std::string>& operands = line.operands;
  if (parsed.help || parsed.version) return parsed;
  if (parsed.fixed && parsed.predictions) return fail("--fixed and --predictions exclude each other");
  if (!parsed.curve.empty() && !parsed.table.empty()) return fail("--curve and --table exclude each other");
  if (!parsed.curve.empty() || !parsed.table.empty()) {
    if (parsed.fixed || parsed.predictions || !operands.empty())
      return fail(parsed.curve.empty() ? "--table takes no data directory" : "--curve takes no data directory");
    return parsed;
  }
  if (operands.empty()) return fail("no data directory given");
  if (operands.size() > 1) return fail("one data directory expected, " + std::to_string(operands.size()) + " given");
  if (operands[0].empty()) return fail("the data directory is an empty text");
  parsed.directory = operands[0];
  return parsed;
}

namespace {

// ASCII letters only, whatever the locale; isalpha may accept more.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A line as "%f" writes a double: "-" for a negative value, digits, the
// point and six digits, or a NaN or an infinity as C libraries spell them
// ("nan", "-nan", "nan(ind)" ..., "inf", "-inf").
bool ParseResultLine(const std::string& line, double& value) {
  // value is set only when the line is accepted.
  const bool negative = !line.empty() && line[0] == '-';
  const std::string body = line.substr(negative ? 1 : 0);
  if (body == "inf") {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (body == "nan" || (body.starts_with("nan(") && body.back() == ')')) {
    // Checks what stands between the brackets: in "nan(ind)" the indices 4 to 6. A plain "nan" is
    // too short to enter the loop.
    for (std::size_t i = 4; i + 1 < body.size(); ++i)
      if (!IsDigit(body[i]) && !IsLetter(body[i]) && body[i] != '_') return false;
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::size_t i = 0;
  while (i < body.size() && IsDigit(body[i])) ++i;
  // i is the number of integer digits, and the point with its six decimals makes the other 7
  // characters: "12.345678" has i = 2 and size 9. Exponents, spaces and a missing integer digit
  // are refused here or by the digit check below.
  if (i == 0 || i + 7 != body.size() || body[i] != '.') return false;
  for (std::size_t j = i + 1; j < body.size(); ++j)
    if (!IsDigit(body[j])) return false;
  // The whole line is converted, so the sign is kept, even on "-0.000000". strtod follows the
  // locale's decimal point, so LC_NUMERIC must be one that uses a point.
  value = std::strtod(line.c_str(), nullptr);
  return true;
}

// "sample 4 (line 5)": samples count from 0 as in the table, lines from 1 as
// in an editor.
std::string SampleAndLine(std::size_t sample) {
  return "sample " + std::to_string(sample) + " (line " + std::to_string(sample + 1) + ")";
}

// Adds a separator only where none stands: "data" and "data/" both give "data/o1.txt".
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
// is not there yet; it read samples values of every column file.
Pair ReadPair(const std::string& directory, const char* targetName, const char* resultName, const char* trainer,
              int samples) {
  Pair pair{Join(directory, targetName), Join(directory, resultName), {}, {}};
  pair.targets = ReadTargets(pair.targetPath, samples);
  pair.results = ReadResults(pair.resultPath, std::string(" (run ") + trainer + " first)", samples);
  const std::size_t targets = pair.targets.size();
  const std::size_t results = pair.results.size();
  if (targets == 0 && results == 0)
    throw RunError(pair.resultPath + " and " + pair.targetPath + " hold no values: nothing to compare");
  if (targets != results) {
    // A target file is read no further than the trainers read it, so the
    // count it gives may be that limit rather than its length.
    const std::string targetSide = targets == static_cast<std::size_t>(samples)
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
      throw RunError(path + " ends inside " + SampleAndLine(values.size()) + ", before its line end: " +
                     QuotedStart(std::string_view(text).substr(start)) + "; the file was cut short");
    const std::string line = text.substr(start, end - start);
    double value;
    if (!ParseResultLine(line, value))
      throw RunError(path + " " + SampleAndLine(values.size()) + " is not a result line: " + QuotedStart(line) +
                     "; expected a number with six digits after the point, as the trainers write them");
    values.push_back(value);
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return values;
}

std::vector<double> ReadResults(const std::string& path, const std::string& missingNote, int samples) {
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
  const std::size_t longest = (static_cast<std::size_t>(samples) + 1) * kLongestResultLine;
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

std::vector<double> ReadTargets(const std::string& path, int samples) {
  // With the trainers' own reader, so that the values are those the
  // training saw.
  ColumnArray column(samples, 1);
  const int read = LoadColumn(path, column, 0).held;
  return std::vector<double>(column.data(), column.data() + read);
}

namespace {

// The prediction files of nettrain_predict in directory: prediction1.txt
// and on, as many as follow each other.
std::vector<std::string> PredictionNames(const std::string& directory) {
  std::vector<std::string> names;
  for (int o = 1;; ++o) {
    const std::string name = "prediction" + std::to_string(o) + ".txt";
    std::error_code unknown;
    // The first gap ends the list: with prediction1.txt and prediction3.txt only the first is
    // found. With an error code exists does not throw, and a file it cannot examine counts as
    // absent.
    if (!std::filesystem::exists(Join(directory, name.c_str()), unknown)) return names;
    names.push_back(name);
  }
}

// The name of a trainer's result file of output o, counted from 1, as the
// trainers' settings name them: output1.txt, output2.txt, ... of nettrain,
// Output, Output2, ... of nettrain_fixed.
std::string ResultName(bool fixed, int o) {
  // Appended piece by piece: GCC 12 warns of a false overlap in "o" + text.
  std::string name = fixed ? "Output" : "output";
  if (!fixed || o > 1) name += std::to_string(o);
  if (!fixed) name += ".txt";
  return name;
}

// What the network file beside a trainer's results tells of the run that
// wrote them: its outputs and the samples it read of every column file; 0
// for both when it cannot tell (no such file, or one this build cannot read).
struct TrainerRun {
  int outputs = 0;
  int samples = 0;
};

TrainerRun RunBeside([[maybe_unused]] const std::string& directory, [[maybe_unused]] bool fixed) {
#ifdef NETTRAIN_READS_NETWORK_FILES
  const std::string path = Join(directory, fixed ? "network_fixed.json" : "network.json");
  std::error_code unknown;
  if (!std::filesystem::exists(path, unknown)) return {};
  try {
    const NetworkFile network = ReadNetworkFile(path);
    return {network.shape.outputs, network.samples};
  } catch (const RunError&) {
    // The result files then tell the count; the report does not judge the
    // network file.
  }
#endif
  return {};
}

// How many values of every column file the trainer read: as the network file
// beside the results says, for a build that takes the number from the data,
// or else the built-in number.
int SamplesRead(const std::string& directory, bool fixed) {
  const int samples = RunBeside(directory, fixed).samples;
  return samples > 0 ? samples : RowsCapacity;
}

// The result files of the trainer: as many as the network file beside them
// has outputs, since it comes from the same run as they do; without one, as
// many as follow each other, and at least the first, so that a directory
// without results names the one missing.
std::vector<std::string> TrainerResultNames(const std::string& directory, bool fixed) {
  int outputs = RunBeside(directory, fixed).outputs;
  if (outputs == 0) {
    outputs = 1;
    std::error_code unknown;
    while (std::filesystem::exists(Join(directory, ResultName(fixed, outputs + 1).c_str()), unknown)) ++outputs;
  }
  std::vector<std::string> names;
  for (int o = 1; o <= outputs; ++o) names.push_back(ResultName(fixed, o));
  return names;
}

std::vector<std::string> ResultNames(const ReportArguments& arguments) {
  if (arguments.predictions) return PredictionNames(arguments.directory);
  return TrainerResultNames(arguments.directory, arguments.fixed);
}

std::vector<std::string> TargetNames(std::size_t outputs) {
  std::vector<std::string> names;
  for (std::size_t o = 1; o <= outputs; ++o) {
    // Appended piece by piece: GCC 12 warns of a false overlap in "o" + text.
    std::string name = "o";
    name += std::to_string(o);
    name += ".txt";
    names.push_back(name);
  }
  return names;
}

// Each picture is named after the results it shows, so that one report
// does not draw over another's.
std::string PicturePath(const ReportArguments& arguments) {
  if (!arguments.svgPath.empty()) return arguments.svgPath;
  if (!arguments.curve.empty()) {
    const std::string& network = arguments.curve;
    const bool json = network.size() > 5 && network.compare(network.size() - 5, 5, ".json") == 0;
    return (json ? network.substr(0, network.size() - 5) : network) + "_curve.svg";
  }
  if (!arguments.table.empty()) {
    const std::string extension = std::filesystem::path(arguments.table).extension().string();
    return arguments.table.substr(0, arguments.table.size() - extension.size()) + "_fit.svg";
  }
  return Join(arguments.directory, arguments.predictions ? "fit_predictions.svg"
                                   : arguments.fixed     ? "fit_fixed.svg"
                                                         : "fit.svg");
}

// One warning for targets that a sigmoid output can never reach.
void WarnOfTargetsOutsideTheOpenUnitInterval(const std::vector<FittedOutput>& outputs) {
  std::size_t outside = 0, all = 0;
  for (const FittedOutput& output : outputs)
    for (const double target : output.targets) {
      ++all;
      // The interval is open, so targets of exactly 0 or 1 count as outside. NaN and infinite
      // targets are in the total only.
      if (std::isfinite(target) && !(target > 0.0 && target < 1.0)) ++outside;
    }
  if (outside > 0)
    Warn(std::to_string(outside) + " of the " + std::to_string(all) +
         " targets lie outside (0, 1), which a sigmoid output never reaches: scale the targets into (0, 1) "
         "before training");
}

// Turns each output's targets and results back into the units of the table
// that the directory was imported from, and names them by its columns. The
// table file must have one target column per output.
void InTableUnits(const TableFile& table, const std::string& path, std::vector<FittedOutput>& outputs) {
  std::vector<const TableColumn*> targets;
  for (const TableColumn& column : table.columns)
    if (column.role == TableFile::kTarget) targets.push_back(&column);
  if (targets.size() != outputs.size())
    throw RunError(path + " names " + std::to_string(targets.size()) + " target columns, but the directory holds " +
                   std::to_string(outputs.size()) + " outputs");
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const TableColumn& column = *targets[o];
    for (double& t : outputs[o].targets) t = UnscaleTarget(t, column.min, column.max);
    for (double& y : outputs[o].results) y = UnscaleTarget(y, column.min, column.max);
    outputs[o].targetName = column.name;
    outputs[o].resultName = column.name + " (" + outputs[o].resultName + ")";
  }
}

}  // namespace

std::string RefusedPicture(const ReportArguments& arguments) {
  namespace fs = std::filesystem;
  if (arguments.svgPath.empty() && !arguments.curve.empty()) {
    // The picture's name comes from the network file's: beside a device or
    // a pipe (/dev/stdin) it would land among the devices.
    std::error_code unknown;
    const fs::file_status status = fs::status(arguments.curve, unknown);
    // A directory is told by the reading.
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
      return "--curve " + arguments.curve + " is not a regular file: name the picture with --svg FILE";
  }
  if (arguments.svgPath.empty()) return "";
  const std::string& svg = arguments.svgPath;
  std::error_code unknown;
  const fs::file_status status = fs::status(svg, unknown);
  if (!fs::exists(status)) return "";
  // A directory is told when the picture is written, as "cannot create".
  if (fs::is_directory(status)) return "";
  if (!fs::is_regular_file(status)) return "--svg " + svg + " is not a regular file: the picture would take its place";
  std::vector<std::string> inputs;
  if (!arguments.curve.empty() || !arguments.table.empty()) {
    inputs.push_back(arguments.curve.empty() ? arguments.table : arguments.curve);
  } else {
    const std::vector<std::string> results = ResultNames(arguments);
    for (const std::string& target : TargetNames(std::max<std::size_t>(results.size(), 1)))
      inputs.push_back(Join(arguments.directory, target.c_str()));
    for (const std::string& result : results) inputs.push_back(Join(arguments.directory, result.c_str()));
  }
  for (const std::string& input : inputs) {
    std::error_code different;
    if (fs::equivalent(svg, input, different))
      return "--svg " + svg + " is the input file " + input + ": the picture would take its place";
  }
  return "";
}

namespace {

// The learning curve of a network file, and one line per output: its RMSE
// in the first and the last iteration, and at the best.
void RunCurve(const ReportArguments& arguments) {
#ifdef NETTRAIN_READS_NETWORK_FILES
  const NetworkFile network = ReadNetworkFile(arguments.curve);
  const std::size_t O = static_cast<std::size_t>(network.shape.outputs);
  const std::size_t iterations = network.rmse.size() / O;
  if (iterations == 0) throw RunError(arguments.curve + ": the training record holds no iteration");
  const std::size_t best = network.bestIteration >= 1 ? static_cast<std::size_t>(network.bestIteration) : 1;
  if (best > iterations)
    throw RunError(arguments.curve + ": the best iteration " + std::to_string(best) + " lies beyond the record's " +
                   std::to_string(iterations) + " iterations");
  const std::string path = PicturePath(arguments);
  FileSet picture({path}, FileSet::Mode::Binary);
  const bool validated = network.validationSamples > 0;
  picture.Replace(
      {DrawLearningCurve(network.rmse, network.shape.outputs, network.bestIteration,
                         "learning curve of " + network.program + ", " + std::to_string(iterations) + " iterations",
                         network.validationRmse)});
  // The record is the training's own: of a table's network, in the targets
  // as scaled, not in the table's units as the other reports are.
  if (network.table)
    std::printf("in the network's units: the targets of the table %s scaled into [0.1, 0.9]\n",
                network.table->source.c_str());
  std::printf(
      "output   first_rmse    best_rmse    last_rmse%s  (best iteration %zu of %zu%s)\n",
      validated ? "  first_valid   best_valid   last_valid" : "", best, iterations,
      validated ? (", chosen on " + std::to_string(network.validationSamples) + " validation rows").c_str() : "");
  for (std::size_t o = 0; o < O; ++o) {
    std::printf("%6zu %12s %12s %12s", o + 1, FormatFigure(network.rmse[o]).c_str(),
                FormatFigure(network.rmse[(best - 1) * O + o]).c_str(),
                FormatFigure(network.rmse[(iterations - 1) * O + o]).c_str());
    if (validated)
      std::printf(" %12s %12s %12s", FormatFigure(network.validationRmse[o]).c_str(),
                  FormatFigure(network.validationRmse[(best - 1) * O + o]).c_str(),
                  FormatFigure(network.validationRmse[(iterations - 1) * O + o]).c_str());
    std::printf("\n");
  }
  std::printf("wrote %s\n", path.c_str());
#else
  throw RunError("this build reads no network files (it needs nlohmann-json): --curve " + arguments.curve);
#endif
}

// The predicted table: each column "predicted NAME" against the table's
// column NAME, in the table's units. A row whose target cell is empty, as in
// rows to predict that have no target yet, is left out of the figures as a
// target without a value.
void RunTable(const ReportArguments& arguments) {
  const std::string& path = arguments.table;
  const std::string text = ReadTableText(path);
  DelimitedTable table(ColumnBody(path, text), path);
  const std::vector<std::string>& header = table.header();
  const std::string prefix = "predicted ";
  std::vector<FittedOutput> outputs;
  std::vector<std::pair<std::size_t, std::size_t>> places;  // target, prediction
  for (std::size_t p = 0; p < header.size(); ++p) {
    if (!header[p].starts_with(prefix)) continue;
    const std::string name = header[p].substr(prefix.size());
    const auto target = std::find(header.begin(), header.end(), name);
    if (target == header.end()) continue;
    places.emplace_back(static_cast<std::size_t>(target - header.begin()), p);
    outputs.push_back({header[p], name, {}, {}, {}});
  }
  if (outputs.empty())
    throw RunError(path + ": line " + std::to_string(table.headerLine()) +
                   ": no column \"predicted NAME\" beside a column NAME: not a table that nettrain_predict wrote for "
                   "rows with their targets");
  const char delimiter = table.dialect().delimiter;
  std::vector<std::string_view> fields;
  while (table.NextRecord(fields)) {
    table.RequireHeaderWidth(fields);
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      const std::size_t columns[] = {places[o].first, places[o].second};
      double values[2];
      for (int k = 0; k < 2; ++k) {
        const std::string_view cell = fields[columns[k]];
        switch (ReadCell(cell, delimiter, values[k])) {
          case CellKind::Number:
            break;
          case CellKind::Empty:
            values[k] = std::numeric_limits<double>::quiet_NaN();
            break;
          case CellKind::Other:
            throw RunError(path + ": line " + std::to_string(table.recordLine()) + ": column " +
                           Quoted(header[columns[k]]) + ": " + QuotedStart(cell) + " is not a number");
        }
      }
      outputs[o].targets.push_back(values[0]);
      outputs[o].results.push_back(values[1]);
    }
  }
  if (outputs[0].targets.empty()) throw RunError(path + ": the table holds no rows: nothing to compare");
  std::vector<FitLine> lines;
  for (FittedOutput& output : outputs) {
    output.fit = MeasureFit(output.targets, output.results);
    lines.push_back({output.resultName, output.fit});
  }
  const std::string picturePath = PicturePath(arguments);
  FileSet picture({picturePath}, FileSet::Mode::Binary);
  picture.Replace({DrawFit(outputs)});
  std::printf("in the units of the table %s\n", path.c_str());
  std::fputs(FormatTable(lines).c_str(), stdout);
  std::printf("wrote %s\n", picturePath.c_str());
}

}  // namespace

void RunReport(const ReportArguments& arguments) {
  if (!arguments.curve.empty()) {
    RunCurve(arguments);
    return;
  }
  if (!arguments.table.empty()) {
    RunTable(arguments);
    return;
  }
  const std::vector<std::string> resultNames = ResultNames(arguments);
  if (resultNames.empty())
    throw RunError("no prediction files in " + arguments.directory + " (run nettrain_predict first)");
  const std::vector<std::string> targetNames = TargetNames(resultNames.size());
  const int samples = arguments.predictions ? 0 : SamplesRead(arguments.directory, arguments.fixed);
  std::vector<FitLine> lines;
  std::vector<FittedOutput> outputs;
  for (std::size_t o = 0; o < resultNames.size(); ++o) {
    Pair pair;
    if (arguments.predictions) {
      // Predictions may be of any length and any precision: both columns
      // are read whole by the column grammar.
      pair = {
          Join(arguments.directory, targetNames[o].c_str()), Join(arguments.directory, resultNames[o].c_str()), {}, {}};
      pair.targets = LoadWholeColumn(pair.targetPath);
      pair.results = LoadWholeColumn(pair.resultPath);
      if (pair.targets.size() != pair.results.size())
        throw RunError(pair.resultPath + " holds " + std::to_string(pair.results.size()) + " values but " +
                       pair.targetPath + " holds " + std::to_string(pair.targets.size()) +
                       ": they do not pair up sample by sample");
      if (pair.targets.empty())
        throw RunError(pair.resultPath + " and " + pair.targetPath + " hold no values: nothing to compare");
    } else {
      pair = ReadPair(arguments.directory, targetNames[o].c_str(), resultNames[o].c_str(),
                      arguments.fixed ? "nettrain_fixed" : "nettrain", samples);
    }
    outputs.push_back({resultNames[o], targetNames[o], std::move(pair.targets), std::move(pair.results), {}});
  }
  WarnOfTargetsOutsideTheOpenUnitInterval(outputs);
  // A directory that an import wrote is reported in its table's units.
  const std::optional<TableFile> table = ReadDirectoryTable(Join(arguments.directory, ""));
  if (table) InTableUnits(*table, Join(arguments.directory, kTableFileName), outputs);
  for (FittedOutput& output : outputs) {
    output.fit = MeasureFit(output.targets, output.results);
    lines.push_back({output.resultName, output.fit});
  }
  if (table)
    std::printf("in the units of the table %s, as %s scales them\n", table->source.c_str(),
                Join(arguments.directory, kTableFileName).c_str());
  const std::string path = PicturePath(arguments);
  FileSet picture({path}, FileSet::Mode::Binary);
  picture.Replace({DrawFit(outputs)});
  std::fputs(FormatTable(lines).c_str(), stdout);
  std::printf("wrote %s\n", path.c_str());
}
