// nettrain_predict: applies a network file to the input columns of a
// directory and writes one prediction file per output, or exports the
// network as an ONNX model.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dataset.h"
#include "network_file.h"

struct PredictArguments {
  bool help = false;
  bool version = false;
  bool best = false;   // the best iteration's parameters, not the last pass's
  int digits = 0;      // significant digits; 0 for the results' "%f"
  std::string output;  // where the predictions go; empty for the directory
  std::string onnx;    // export to this file instead of predicting
  std::string network;
  std::string directory;   // a directory of input columns, or a table
  std::string usageError;  // set when the arguments are not usable
};

extern const char kPredictUsage[];  // one line, without its line end
extern const char kPredictHelp[];   // --help: the usage lines, as help2man reads a synopsis, and the rest

// Reads the command line after the program name.
PredictArguments ParsePredictArguments(const std::vector<std::string>& arguments);

// Why --onnx FILE must not be written, or nothing: FILE exists and is not a
// regular file, is the network file itself (by identity, whatever the
// names), or holds something other than an ONNX model; the model would take
// its place. A directory is left to the writing, which refuses it.
std::string RefusedModel(const PredictArguments& arguments);

// The values of a column file, of any length, by the trainers' column
// grammar (LoadWholeColumn). Throws RunError when it cannot be read or
// holds text that does not begin a number.
WholeColumn ReadInputColumn(const std::string& path);

// The network's outputs a2 (rows x O, row-major) for the inputs in (rows x I,
// row-major), with the trainers' kernels in blocks of samples, spread over
// at most threads threads, as many as the rows pay for; every sample's
// outputs are the same bits at any count.
void ForwardPass(const NetworkShape& shape, const std::vector<double>& parameters, const double* in, std::size_t rows,
                 double* a2, int threads);

// Output o of every row of a2, one line each: "%f" as the result files, or
// digits significant digits ("%.*g").
std::string PredictionText(const double* a2, std::size_t rows, int outputs, int o, int digits);

// Applies the network, which must carry a table's scaling, to the delimited
// table at arguments.directory: reads its inputs by their names, scales them,
// and writes the table as it was with one column "predicted NAME" per target
// in the table's units, to arguments.output or beside the table. Throws
// RunError before anything is written for anything it cannot use.
void PredictTable(const PredictArguments& arguments, const NetworkFile& network, const std::vector<double>& parameters);

// Does what the arguments ask. Throws RunError for anything it cannot use,
// before any file is written.
void RunPredict(const PredictArguments& arguments);
