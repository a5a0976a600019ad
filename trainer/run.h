// The road that both trainers run once they know their data directory: the
// data set, the row matrices, the training and the files it leaves.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "configuration.h"
#include "dataset.h"
#include "row_matrices.h"
#include "table_file.h"
#include "training.h"

// The step's settings of a run once the data set is loaded, given its
// number of outputs.
using SettingsForOutputs = std::function<TrainingSettings(int outputs)>;

// The scaling that a run copies into its network file from the table file
// at path, which must name as many input and target columns as the run
// reads column files (loaded); a RunError naming path otherwise.
TableScaling ScalingForColumns(const TableFile& table, const DataShape& loaded, const std::string& path);

// Loads the column files from directory (which ends in "/") at the sizes of
// build, creates ans, the data matrices and the starting parameters with b1
// at build.hiddenBiasStart, and trains with the settings that settingsFor
// gives for the outputs loaded. Where a size is fixed, a column file that
// cannot be opened and short column files are told with the sizes the build
// reads and the auto settings of program that take them from the data. When
// directory holds a table file, its columns and scaling go into the network
// file (ScalingForColumns). A run that shows progress then ends the last
// progress line when standard output is a terminal, and repeats the warnings
// about short column files in one line on standard error.
//
// With summary set (a run that shows progress), that line is the summary
// line of the run instead, the warnings joined to it: what was found (samples,
// inputs, outputs), the RMSE of each output in the last and the best
// iteration, and the files written (SummaryLine); and before the first
// iteration a warning counts the targets outside (0, 1).
void TrainOnDirectory(const std::string& directory, const BuildSettings& build, const SettingsForOutputs& settingsFor,
                      const char* program, bool summary = false);

// What a run leaves to tell besides its files: each output's RMSE in the
// last iteration's forward pass and in the best one's.
struct RunOutcome {
  std::vector<double> lastRmse, bestRmse;
  int bestIteration = 0;  // counted from 1
  int iterations = 0;
  // With validation rows, which then chose the best iteration: how many, and
  // the same figures on them; 0 and empty without.
  int validationRows = 0;
  std::vector<double> validationLastRmse, validationBestRmse;
};

// The summary line of a run, without the program's name or a line end:
// "trained on 57 samples of 2 inputs and 1 output for 100 iterations; RMSE
// of output 1 last 0.123456, best 0.101234 (iteration 87); wrote
// DIR/output1.txt, DIR/network.json". Several outputs list their figures in
// output order, separated by ", ".
// scaled: the targets are a table's, scaled into [0.1, 0.9], which the
// errors are of.
std::string SummaryLine(const DataShape& shape, const RunOutcome& outcome, const std::vector<std::string>& written,
                        bool scaled = false);

// How many of the count values from first lie outside (0, 1), which a
// sigmoid output never reaches; a NaN counts among them.
std::size_t CountOutsideTheOpenUnitInterval(const double* first, std::size_t count);

// Trains network in place on samples as Train does, tells its outcome, and writes the outputs
// of the last forward pass, one "%f" line per sample, to the result files,
// one per output, and the network file when settings name one, all replaced
// together (FileSet). A place where they cannot be created fails before the
// first iteration. Throws RunError when the result files are not one per
// output, when Train does, or when a file cannot be created, written or
// replaced.
RunOutcome TrainAndWrite(Network& network, const Samples& samples, const TrainingSettings& settings,
                         int threads = TrainingThreadCount());

// Trains w1, w2, b1 and b2 in place on the samples of in and out, and writes
// the files, as TrainAndWrite does. The sizes are the data set's, as the row
// matrices carry none: Input.rows samples of Input.columns inputs and
// Output.columns outputs, and settings.hiddenUnits hidden units. in and out
// are read where they are when their rows lie one after another, as an
// OwnedMatrix's do, and copied otherwise.
// outcome, when given, receives what TrainAndWrite tells.
void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings, int threads = TrainingThreadCount(),
                     RunOutcome* outcome = nullptr);
