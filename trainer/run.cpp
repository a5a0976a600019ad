/*
 * Carries a training run from a data directory to its result files. TrainOnDirectory loads the
 * column files, checks a validation set against the import of the data set, turns build and loaded
 * sizes into settings and matrices, and hands them to Backpropagation. That copies the weights
 * into a Network for TrainAndWrite, which trains, replaces the files as one set and returns a
 * RunOutcome that travels back up for the summary line. Loading has to come first, because later
 * steps read the data set's sizes and targets directly from Input and Output.
 */
#include "run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "console.h"
#include "dataset.h"
#include "error.h"
#include "file_set.h"
#include "help.h"
#include "network_file.h"
#include "result_lines.h"
#include "start.h"
#include "table_file.h"

namespace {

bool StandardOutputIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

// What makes the table file of a validation set one of another import than
// the data set's: "" when it is of the same.
std::string OtherImport(const TableFile& data, const TableFile& validation) {
  if (FromTheSameImport(data, validation)) return "";
  // The differences are tried in a fixed order and the first one found is told, so a file that
  // differs in both source and seed is reported by its source alone.
  if (validation.source != data.source)
    return "another source (\"" + validation.source + "\", not \"" + data.source + "\")";
  if (validation.seed != data.seed)
    return "another seed (" + std::to_string(validation.seed) + ", not " + std::to_string(data.seed) + ")";
  if (validation.records != data.records || validation.kept != data.kept || validation.validation != data.validation ||
      validation.test != data.test)
    return "another split of the table's records";
  // The sizes are compared first, which keeps validation.columns[k] in range in the loop; the loop
  // stops at the first column that differs.
  bool sameColumns = validation.columns.size() == data.columns.size() && validation.otherColumns == data.otherColumns;
  for (std::size_t k = 0; sameColumns && k < data.columns.size(); ++k)
    sameColumns = validation.columns[k].name == data.columns[k].name &&
                  validation.columns[k].role == data.columns[k].role &&
                  validation.columns[k].file == data.columns[k].file;
  return sameColumns ? "another scaling" : "other columns";
}

// A validation set beside the rows of an import comes from that import:
// rows of the same table, split by the same seed and fractions and scaled by
// the same factors; from another, its error would not be one of rows that
// the network could have been trained on.
void CheckValidationTable(const std::string& directory, const std::optional<TableFile>& data) {
  const std::string here = directory + kValidationDirectory + "/";
  std::error_code unknown;
  // The error_code overload does not throw for a path that is missing or cannot be examined;
  // either counts as no validation directory, and there is nothing to check.
  if (!std::filesystem::is_directory(directory + kValidationDirectory, unknown)) return;
  const std::optional<TableFile> validation = ReadDirectoryTable(here);
  // Two plain sets of column files have no import to compare, so they pass. From here on at least
  // one table exists, which the next two messages rely on when they say which side names a table.
  if (!data && !validation) return;
  if (!validation)
    throw RunError(here + " holds no " + kTableFileName + ", and " + directory + kTableFileName +
                   " says the data set comes from a table: its validation set comes from the same import, "
                   "as nettrain_import writes it");
  if (!data)
    throw RunError(here + kTableFileName + " says the validation set comes from a table, and " + directory +
                   " holds no " + kTableFileName + " of the import it comes from");
  if (const std::string other = OtherImport(*data, *validation); !other.empty())
    throw RunError(here + kTableFileName + " is of another import than " + directory + kTableFileName + ": " + other);
}

}  // namespace

namespace {

// "%f" of value, with a NaN and the infinities spelt the same everywhere (C
// libraries differ in how they print a NaN).
std::string Figure(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text;
  // AppendResultLine leaves a line end after the number, which pop_back removes so that the figure
  // can stand inside a sentence.
  AppendResultLine(text, value);
  text.pop_back();
  return text;
}

std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "0.1, 0.2" of the figures of every output.
std::string Figures(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) text += (text.empty() ? "" : ", ") + Figure(value);
  return text;
}

}  // namespace

std::string SummaryLine(const DataShape& shape, const RunOutcome& outcome, const std::vector<std::string>& written,
                        bool scaled) {
  std::string outputs;
  for (int o = 1; o <= shape.outputs; ++o) outputs += (o == 1 ? "" : ", ") + std::to_string(o);
  std::string files;
  for (const std::string& path : written) files += (files.empty() ? "" : ", ") + path;
  // The parenthesis opened before "iteration" is closed after the optional validation clause.
  // Without validation rows it reads "(iteration 87)"; with 10 of them, "(iteration 87, chosen on
  // 10 validation rows, their RMSE last 0.200000, best 0.100000)".
  return "trained on " + Counted(shape.samples, "sample", "samples") + " of " +
         Counted(shape.inputs, "input", "inputs") + " and " + Counted(shape.outputs, "output", "outputs") + " for " +
         Counted(outcome.iterations, "iteration", "iterations") + "; RMSE of " +
         (shape.outputs == 1 ? "output " : "outputs ") + outputs +
         (scaled ? " (the targets as scaled into [0.1, 0.9])" : "") + " last " + Figures(outcome.lastRmse) + ", best " +
         Figures(outcome.bestRmse) + " (iteration " + std::to_string(outcome.bestIteration) +
         (outcome.validationRows == 0
              ? std::string()
              : ", chosen on " + Counted(outcome.validationRows, "validation row", "validation rows") +
                    ", their RMSE last " + Figures(outcome.validationLastRmse) + ", best " +
                    Figures(outcome.validationBestRmse)) +
         "); wrote " + files;
}

std::size_t CountOutsideTheOpenUnitInterval(const double* first, std::size_t count) {
  std::size_t outside = 0;
  // Written as a negated conjunction because comparisons with NaN are false: of 0.0, 0.5, 1.0 and
  // NaN, three are counted. Testing for <= 0 or >= 1 instead would miss the NaN.
  for (std::size_t i = 0; i < count; ++i) outside += !(first[i] > 0.0 && first[i] < 1.0);
  return outside;
}

TableScaling ScalingForColumns(const TableFile& table, const DataShape& loaded, const std::string& path) {
  int inputs = 0;
  // Whatever is not kInput counts as a target: of three columns with two inputs, one target is
  // left.
  for (const TableColumn& column : table.columns) inputs += column.role == TableFile::kInput ? 1 : 0;
  const int targets = static_cast<int>(table.columns.size()) - inputs;
  if (inputs != loaded.inputs || targets != loaded.outputs)
    throw RunError(path + ": it names " + std::to_string(inputs) + " input and " + std::to_string(targets) +
                   " target columns, and the run reads " + std::to_string(loaded.inputs) + " input and " +
                   std::to_string(loaded.outputs) + " target column files");
  return table.Scaling();
}

void TrainOnDirectory(const std::string& directory, const BuildSettings& build, const SettingsForOutputs& settingsFor,
                      const char* program, bool summary) {
  std::vector<std::string> shortFiles;
  std::vector<std::pair<std::string, int>> held;
  // Where a size is fixed, a missing column file is told with what the
  // build reads and the settings that take it from the data.
  const std::string openFailureNote = FixedColumnsNote(build, program);
  const DataShape loaded = LoadDataSet(directory, {build.samples, build.inputs, build.outputs}, program,
                                       openFailureNote, &shortFiles, &held);
  // The short files are told again by name after the training, so shortFiles is kept to the end;
  // this note adds which build setting would take the count from the data.
  if (!shortFiles.empty()) Warn(FixedSamplesNote(build, program));
  // One result file per output and the network file beside them are one
  // set of files.
  constexpr int kMostOutputs = FileSet::kMostFiles - 1;
  // One place of the set is kept for the network file even when the settings name none, as they
  // are made only further down.
  if (loaded.outputs > kMostOutputs)
    throw RunError(directory + ": " + std::to_string(loaded.outputs) + " target columns (o1.txt to o" +
                   std::to_string(loaded.outputs) + ".txt), more than the " + std::to_string(kMostOutputs) +
                   " a run trains: their result files and the network file are replaced together, at most " +
                   std::to_string(FileSet::kMostFiles) + " files");
  // The validation set is read, and refused when it is not one, before
  // anything is created or written. Its files are those the data set has.
  const ValidationSet validation =
      LoadValidationSet(directory, loaded, {build.samples, build.inputs, build.outputs}, program);
  const std::optional<TableFile> table = ReadDirectoryTable(directory);
  CheckValidationTable(directory, table);
  TrainingSettings settings = settingsFor(loaded.outputs);
  // Folded into one flag, so a run without progress skips both the warning about targets and the
  // summary.
  summary = summary && settings.showProgress;
  if (summary) {
    // A sigmoid output never reaches them: said before the training, which
    // runs all the same.
    const std::size_t targets = Output.values.size();
    if (const std::size_t outside = CountOutsideTheOpenUnitInterval(Output.data(), targets); outside > 0)
      Warn(std::to_string(outside) + " of the " + std::to_string(targets) +
           (outside == 1 ? " targets lies outside (0, 1)," : " targets lie outside (0, 1),") +
           " which a sigmoid output never reaches: scale the targets into (0, 1) "
           "before training (nettrain_import does it)");
  }
  settings.columnValues = held;
  // These are pointers into storage that validation holds, so validation has to stay alive until
  // Backpropagation returns.
  settings.validation = {validation.in.data(), validation.out.data(), validation.rows()};
  if (table) settings.table = ScalingForColumns(*table, loaded, directory + kTableFileName);
  // Hidden units come from the build, the other two sizes from the loaded files, since
  // build.inputs and build.outputs may be kAutoSize.
  const NetworkShape shape{loaded.inputs, build.hiddenUnits, loaded.outputs};
  const AnsShape ansShape = AnsShapeFor(shape, loaded.samples);
  const OwnedMatrix transposes = CreateAns(ansShape.rows, ansShape.columns);
  const DataSet data = CopyDataSet();
  Network first = StartingNetwork(shape, build.hiddenBiasStart, build.start, build.seed);
  const Parameters start = CreateParameters(first);
  RunOutcome outcome;
  Backpropagation(start.w1, start.w2, data.in, data.out, start.b1, start.b2, settings, TrainingThreadCount(), &outcome);
  // The files are already written at this point; only the telling is left out.
  if (!settings.showProgress) return;
  // A shell's prompt after the run starts on a line of its own; a pipe or a
  // file keeps the transcript's bytes.
  if (StandardOutputIsTerminal()) EndOpenLine();
  std::string warning;
  if (!shortFiles.empty()) {
    std::string names;
    for (const std::string& path : shortFiles) names += (names.empty() ? "" : ", ") + path;
    warning = "warning: " + Counted(static_cast<int>(shortFiles.size()), "column file", "column files") +
              " held fewer than " + std::to_string(loaded.samples) + " values, the rest of each trained as 0: " + names;
  }
  if (!summary && warning.empty()) return;
  std::string line = std::string(program) + ": ";
  if (summary) {
    std::vector<std::string> written = settings.resultPaths;
    if (!settings.networkPath.empty()) written.push_back(settings.networkPath);
    line += SummaryLine(loaded, outcome, written, settings.table.has_value()) + (warning.empty() ? "" : "; " + warning);
  } else {
    line += warning;
  }
  // Standard output may be buffered while standard error is not, so flushing first keeps the line
  // below after the progress when both go to one place.
  FlushStandardOutput();
  std::fprintf(stderr, "%s\n", line.c_str());
}

RunOutcome TrainAndWrite(Network& network, const Samples& samples, const TrainingSettings& settings, int threads) {
  const int O = network.shape.outputs;
  if (settings.resultPaths.size() != static_cast<std::size_t>(O))
    throw RunError("a run writes one result file per output: " + std::to_string(O) + " outputs, " +
                   std::to_string(settings.resultPaths.size()) + " result files");
  // Replace receives the texts without names, so the order here has to match that of texts further
  // down: the results by output, then the network file.
  std::vector<std::string> paths = settings.resultPaths;
  if (!settings.networkPath.empty()) paths.push_back(settings.networkPath);
  // Moving this below Train would reveal an unusable place only after the whole training.
  FileSet results(paths, FileSet::Mode::Text);

  const TrainedOutputs trained = Train(network, samples, settings, threads);

  // The results are written as they are, NaN and infinities included; the
  // warning says why they may be so.
  const double* const a2 = trained.a2.data();
  if (const int nonFinite = CountNonFinite(a2, samples.count, O); nonFinite > 0)
    Warn(std::to_string(nonFinite) + " of the " + std::to_string(samples.count * O) +
         " results are NaN or infinite; the likely cause is a column value beyond the range of a double or a "
         "target too large for the training");
  std::vector<std::string> texts = ResultTexts(a2, samples.count, O);
  if (!settings.networkPath.empty())
    texts.push_back(
        NetworkFileText(RecordedNetwork(trained.record, network.shape, samples.count, settings.mu, settings)));
  results.Replace(texts);

  const TrainingRecord& record = trained.record;
  RunOutcome outcome;
  // rmse() is flat, with O figures per iteration. With O = 2 and 200 figures there were 100
  // iterations, last is 99, and the second output's last figure sits at 99 * 2 + 1 = 199.
  outcome.iterations = static_cast<int>(record.rmse().size() / static_cast<std::size_t>(O));
  outcome.bestIteration = record.bestIteration();
  const std::size_t last = static_cast<std::size_t>(outcome.iterations - 1);
  // bestIteration counts from 1 and the index from 0. The max keeps a 0 from becoming -1, which as
  // a size_t would be a huge index; a 0 therefore reads the first iteration's figures.
  const std::size_t best = static_cast<std::size_t>(std::max(outcome.bestIteration, 1) - 1);
  for (std::size_t o = 0; o < static_cast<std::size_t>(O); ++o) {
    outcome.lastRmse.push_back(record.rmse()[last * static_cast<std::size_t>(O) + o]);
    outcome.bestRmse.push_back(record.rmse()[best * static_cast<std::size_t>(O) + o]);
  }
  outcome.validationRows = record.validationSamples();
  // The same last and best are used as for rmse(), so validationRmse() has to hold O figures for
  // each iteration too. Without rows both lists stay empty, and SummaryLine leaves the clause out.
  if (outcome.validationRows > 0)
    for (std::size_t o = 0; o < static_cast<std::size_t>(O); ++o) {
      outcome.validationLastRmse.push_back(record.validationRmse()[last * static_cast<std::size_t>(O) + o]);
      outcome.validationBestRmse.push_back(record.validationRmse()[best * static_cast<std::size_t>(O) + o]);
    }
  return outcome;
}

void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings, int threads, RunOutcome* outcome) {
  Network network({Input.columns, settings.hiddenUnits, Output.columns});
  ToNetwork(w1, w2, b1, b2, network);
  // Declared ahead of samples because the blocks it points to may lie in these copies, which must
  // outlive the training.
  std::vector<double> inCopy, outCopy;
  const Samples samples{InOneBlock(in, Input.rows, Input.columns, inCopy),
                        InOneBlock(out, Input.rows, Output.columns, outCopy), Input.rows};
  // Kept in a local because outcome may be null. If TrainAndWrite throws, outcome stays as it was
  // and the trained weights are not copied back, since both steps come after it.
  RunOutcome told = TrainAndWrite(network, samples, settings, threads);
  if (outcome != nullptr) *outcome = std::move(told);
  FromNetwork(network, w1, w2, b1, b2);
}
