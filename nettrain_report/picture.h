// The picture of the fit: an SVG document that any browser shows as it is.
#pragma once

#include <string>
#include <vector>

#include "figures.h"

// One output: its file names, its values sample by sample and its figures.
struct FittedOutput {
  std::string resultName;
  std::string targetName;
  std::vector<double> targets;
  std::vector<double> results;
  Fit fit;
};

// One row of two plots per output: the results against the targets, with
// the line y = x, and the error (result - target) against the sample index.
// Each series is one path of one dot per sample with a finite target and
// result. The same outputs give the same text on every machine.
std::string DrawFit(const std::vector<FittedOutput>& outputs);

// The training record of a network file as a learning curve: the RMSE of
// each output (rmse[n * outputs + o] for iteration n + 1) against the
// iteration, with the best iteration marked. With a validation record
// (validationRmse, laid out as rmse; empty for none), each output's
// validation curve beside its training curve, dashed in the same colour, and
// the best iteration named as chosen on the validation rows.
std::string DrawLearningCurve(const std::vector<double>& rmse, int outputs, int bestIteration, const std::string& title,
                              const std::vector<double>& validationRmse = {});
