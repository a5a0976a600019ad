// The training record: the error of every iteration's forward pass, and the
// parameters of the pass with the lowest error. It only reads what the
// training leaves behind, so the training is the same with it or without.
#pragma once

#include <cstddef>
#include <vector>

#include "network.h"

class TrainingRecord {
 public:
  TrainingRecord(const NetworkShape& shape, int samples, int iterations);

  // The parameters (w1, b1, w2, b2, in the layout of network.h) that the
  // coming forward pass uses, before the iteration updates them.
  void BeforePass(const std::vector<double>& parameters) { current_ = parameters; }

  // The outputs a2 and targets out of the pass (samples x outputs each,
  // row-major): for each output the sum of squared errors over the samples
  // (in a fixed order, record.cpp) and its root mean square; and the
  // parameters kept when the sum over all outputs, added in ascending output
  // order, is lower than every earlier pass's.
  void AfterPass(const double* a2, const double* out);

  // rmse[n * outputs + o]: output o in the pass of iteration n + 1.
  const std::vector<double>& rmse() const { return rmse_; }
  // The parameters of the latest pass.
  const std::vector<double>& last() const { return current_; }
  // The earliest pass with the lowest error, counted from 1, and its parameters.
  int bestIteration() const { return bestIteration_; }
  const std::vector<double>& best() const { return best_; }

 private:
  int outputs_, samples_;
  std::vector<double> rmse_, current_, best_, sums_, lanes_;
  double bestError_ = 0.0;
  int passes_ = 0, bestIteration_ = 0;
};

struct NetworkFile;
struct TrainingSettings;

// The network file of a run that trained with settings on samples samples:
// the record's last and best parameters, its errors, and what made them.
NetworkFile RecordedNetwork(const TrainingRecord& record, const NetworkShape& shape, int samples, double mu,
                            const TrainingSettings& settings);
