// The road that both trainers run once they know their data directory: the
// data set, the row matrices, the training and the files it leaves.
#pragma once

#include <functional>
#include <string>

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
// gives for the outputs loaded. openFailureNote goes after the reason when a
// column file cannot be opened. When directory holds a table file, its
// columns and scaling go into the network file (ScalingForColumns). A run
// that shows progress then ends the last progress line when standard output
// is a terminal, and repeats the warnings about short column files in one
// line on standard error.
void TrainOnDirectory(const std::string& directory, const BuildSettings& build, const SettingsForOutputs& settingsFor,
                      const char* program, const std::string& openFailureNote = "");

// Trains network in place on samples as Train does, and writes the outputs
// of the last forward pass, one "%f" line per sample, to the result files,
// one per output, and the network file when settings name one, all replaced
// together (FileSet). A place where they cannot be created fails before the
// first iteration. Throws RunError when the result files are not one per
// output, when Train does, or when a file cannot be created, written or
// replaced.
void TrainAndWrite(Network& network, const Samples& samples, const TrainingSettings& settings,
                   int threads = TrainingThreadCount());

// Trains w1, w2, b1 and b2 in place on the samples of in and out, and writes
// the files, as TrainAndWrite does. The sizes are the data set's, as the row
// matrices carry none: Input.rows samples of Input.columns inputs and
// Output.columns outputs, and settings.hiddenUnits hidden units. in and out
// are read where they are when their rows lie one after another, as an
// OwnedMatrix's do, and copied otherwise.
void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings, int threads = TrainingThreadCount());
