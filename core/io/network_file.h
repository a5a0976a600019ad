// The network file: a trained network with what made it and how its error
// went, as JSON, so that it can be applied to new inputs (nettrain_predict),
// handed to another program, or drawn as a learning curve.
//
// Every number is written in the shortest form that reads back as the same
// double (std::to_chars), and the reader converts each number's own text with
// std::from_chars, so a file read back gives the same bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configuration.h"
#include "network.h"
#include "table_file.h"

struct NetworkFile {
  static constexpr const char* kFormat = "nettrain-network";
  static constexpr int kVersion = 1;
  static constexpr const char* kActivation = "sigmoid";

  NetworkShape shape;
  // w1, b1, w2, b2 in the layout of network.h: the parameters of the last
  // forward pass, whose outputs are the result files.
  std::vector<double> parameters;

  // What made it: the program and every setting it was built with.
  std::string program;
  int iteration = 0;
  double mu = 0.0;
  double errorScale = 0.0;
  double weightStepDivisor = 0.0;
  double biasStepDivisor = 0.0;
  double hiddenBiasStart = 0.0;
  // The rules: written only where they are not the diagonal start and the
  // normalised step, so that a file of those reads as every file did before
  // they had a choice; the seed only with the random start.
  StartRule start = StartRule::Diagonal;
  std::uint64_t seed = 1;
  StepRule step = StepRule::Normalised;
  int samples = 0;
  // Each column file's name and how many values it held.
  std::vector<std::pair<std::string, int>> columnValues;
  // When the data directory held a table file (table_file.h): the table and
  // the scaling of its input and target columns, which turn the table's
  // units into the network's and back.
  std::optional<TableScaling> table;

  // The training record: rmse[n * outputs + o] is the root mean square error
  // of output o over the samples in the forward pass of iteration n + 1.
  std::vector<double> rmse;
  // With a validation set (rows the network did not train on), its rows and
  // the same record of the pass's parameters applied to them; 0 and empty
  // without one.
  int validationSamples = 0;
  std::vector<double> validationRmse;

  // The iteration (counted from 1) whose forward pass had the lowest sum of
  // squared errors over all outputs, the earliest on a tie, and the
  // parameters of that pass, in the layout of parameters: on the validation
  // rows when there are any, else on the training samples.
  int bestIteration = 0;
  std::vector<double> bestParameters;
};

// The file's text. A value that is not finite is written as null, which the
// reader refuses.
std::string NetworkFileText(const NetworkFile& network);

// Appends the shortest text that reads back as value; integral values get
// ".0", so that every double stays a JSON float (and -0.0 keeps its sign).
void AppendNumber(std::string& text, double value);

// Appends value as a JSON string: in double quotes, with a quote, a
// backslash and every control character escaped.
void AppendString(std::string& text, const std::string& value);
