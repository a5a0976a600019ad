#include "run.h"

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
#include "network_file.h"
#include "result_lines.h"
#include "table_file.h"
#include "start.h"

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
  if (validation.source != data.source)
    return "another source (\"" + validation.source + "\", not \"" + data.source + "\")";
  if (validation.seed != data.seed)
    return "another seed (" + std::to_string(validation.seed) + ", not " + std::to_string(data.seed) + ")";
  if (validation.records != data.records || validation.kept != data.kept || validation.validation != data.validation ||
      validation.test != data.test)
    return "another split of the table's records";
  bool sameColumns = validation.columns.size() == data.columns.size() && validation.otherColumns == data.otherColumns;
  for (std::size_t k = 0; sameColumns && k < data.columns.size(); ++k)
    sameColumns = validation.columns[k].name == data.columns[k].name &&
                  validation.columns[k].role == data.columns[k].role && validation.columns[k].file == data.columns[k].file;
  return sameColumns ? "another scaling" : "other columns";
}

// A validation set beside the rows of an import comes from that import:
// rows of the same table, split by the same seed and fractions and scaled by
// the same factors; from another, its error would not be one of rows that
// the network could have been trained on.
void CheckValidationTable(const std::string& directory, const std::optional<TableFile>& data) {
  const std::string here = directory + kValidationDirectory + "/";
  std::error_code unknown;
  if (!std::filesystem::is_directory(directory + kValidationDirectory, unknown)) return;
  const std::optional<TableFile> validation = ReadDirectoryTable(here);
  if (!data && !validation) return;
  if (!validation)
    throw RunError(here + " holds no " + kTableFileName + ", and " + directory + kTableFileName +
                   " says the data set comes from a table: its validation set comes from the same import, "
                   "as nettrain_import writes it");
  if (!data)
    throw RunError(here + kTableFileName + " says the validation set comes from a table, and " + directory +
                   " holds no " + kTableFileName + " of the import it comes from");
  if (const std::string other = OtherImport(*data, *validation); !other.empty())
    throw RunError(here + kTableFileName + " is of another import than " + directory + kTableFileName + ": " +
                   other);
}

}  // namespace

TableScaling ScalingForColumns(const TableFile& table, const DataShape& loaded, const std::string& path) {
  int inputs = 0;
  for (const TableColumn& column : table.columns) inputs += column.role == TableFile::kInput ? 1 : 0;
  const int targets = static_cast<int>(table.columns.size()) - inputs;
  if (inputs != loaded.inputs || targets != loaded.outputs)
    throw RunError(path + ": it names " + std::to_string(inputs) + " input and " + std::to_string(targets) +
                   " target columns, and the run reads " + std::to_string(loaded.inputs) + " input and " +
                   std::to_string(loaded.outputs) + " target column files");
  return table.Scaling();
}

void TrainOnDirectory(const std::string& directory, const BuildSettings& build, const SettingsForOutputs& settingsFor,
                      const char* program, const std::string& openFailureNote) {
  std::vector<std::string> shortFiles;
  std::vector<std::pair<std::string, int>> held;
  const DataShape loaded = LoadDataSet(directory, {build.samples, build.inputs, build.outputs}, program,
                                       openFailureNote, &shortFiles, &held);
  // The validation set is read, and refused when it is not one, before
  // anything is created or written.
  const ValidationSet validation = LoadValidationSet(
      directory, loaded, {build.samples, build.inputs, build.outputs}, program, openFailureNote);
  const std::optional<TableFile> table = ReadDirectoryTable(directory);
  CheckValidationTable(directory, table);
  TrainingSettings settings = settingsFor(loaded.outputs);
  settings.columnValues = held;
  settings.validation = {validation.in.data(), validation.out.data(), validation.rows()};
  if (table) settings.table = ScalingForColumns(*table, loaded, directory + kTableFileName);
  const NetworkShape shape{loaded.inputs, build.hiddenUnits, loaded.outputs};
  const AnsShape ansShape = AnsShapeFor(shape, loaded.samples);
  const OwnedMatrix transposes = CreateAns(ansShape.rows, ansShape.columns);
  const DataSet data = CopyDataSet();
  Network first = StartingNetwork(shape, build.hiddenBiasStart, build.start, build.seed);
  const Parameters start = CreateParameters(first);
  Backpropagation(start.w1, start.w2, data.in, data.out, start.b1, start.b2, settings);
  if (!settings.showProgress) return;
  // A shell's prompt after the run starts on a line of its own; a pipe or a
  // file keeps the transcript's bytes.
  if (StandardOutputIsTerminal()) EndOpenLine();
  if (!shortFiles.empty()) {
    std::string names;
    for (const std::string& path : shortFiles) names += (names.empty() ? "" : ", ") + path;
    const std::string count = std::to_string(shortFiles.size()) + (shortFiles.size() == 1 ? " column file" : " column files");
    FlushStandardOutput();
    std::fprintf(stderr, "%s: warning: %s held fewer than %d values, the rest of each trained as 0: %s\n", program,
                 count.c_str(), loaded.samples, names.c_str());
  }
}

void TrainAndWrite(Network& network, const Samples& samples, const TrainingSettings& settings, int threads) {
  const int O = network.shape.outputs;
  if (settings.resultPaths.size() != static_cast<std::size_t>(O))
    throw RunError("a run writes one result file per output: " + std::to_string(O) + " outputs, " +
                   std::to_string(settings.resultPaths.size()) + " result files");
  std::vector<std::string> paths = settings.resultPaths;
  if (!settings.networkPath.empty()) paths.push_back(settings.networkPath);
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
}

void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings, int threads) {
  Network network({Input.columns, settings.hiddenUnits, Output.columns});
  ToNetwork(w1, w2, b1, b2, network);
  std::vector<double> inCopy, outCopy;
  const Samples samples{InOneBlock(in, Input.rows, Input.columns, inCopy),
                        InOneBlock(out, Input.rows, Output.columns, outCopy), Input.rows};
  TrainAndWrite(network, samples, settings, threads);
  FromNetwork(network, w1, w2, b1, b2);
}
