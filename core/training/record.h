// The training record: the error of every iteration's forward pass, and the
// parameters of the pass with the lowest error. It only reads what the
// training leaves behind, so the training is the same with it or without.
//
// With a validation set, rows that the network does not train on, the record
// also applies the parameters of every pass to the validation inputs, with
// the kernels of the training's forward pass, and keeps the error of those
// outputs too; the best pass is then the one with the lowest error on the
// validation rows.
#pragma once

#include <cstddef>
#include <vector>

#include "network.h"
#include "samples.h"

// The sums of squared errors over the samples go into kSquaredErrorLanes
// lanes per output: sample r into lane r mod kSquaredErrorLanes, in ascending
// sample order from 0.0, and the lanes are added pairwise at the end. A fixed
// order, so the same bits on every platform; and in the flat row-major arrays
// the lanes are independent sums over contiguous memory, which vectorise.
constexpr std::size_t kSquaredErrorLanes = 8;

// Carries the lanes (kSquaredErrorLanes x outputs, row-major: lane j of
// output o at j * outputs + o) on over rows samples of a2 and out (rows x
// outputs each), whose first sample's index is a multiple of
// kSquaredErrorLanes.
void ContinueSquaredErrorLanes(const double* a2, const double* out, int rows, int outputs, double* lanes);
// The sum of each output's lanes, pairwise: sums holds outputs doubles.
void FoldSquaredErrorLanes(const double* lanes, int outputs, double* sums);

class TrainingRecord {
 public:
  // validation: the validation rows, or none when its count is 0. Like the
  // training samples they are read where they are and must stay as they are
  // while the record lives.
  TrainingRecord(const NetworkShape& shape, int samples, int iterations, const Samples& validation = {});

  // The parameters (w1, b1, w2, b2, in the layout of network.h) that the
  // coming forward pass uses, before the iteration updates them.
  void BeforePass(const std::vector<double>& parameters) { current_ = parameters; }

  // The outputs a2 and targets out of the pass (samples x outputs each,
  // row-major): for each output the sum of squared errors over the samples
  // (in the order of ContinueSquaredErrorLanes, then FoldSquaredErrorLanes)
  // and its root mean square; and the parameters kept when the sum over all
  // outputs, added in ascending output order, is lower than every earlier
  // pass's. With a validation set, the same for the outputs of the
  // validation inputs under the pass's parameters, whose sum then chooses the
  // parameters kept instead.
  void AfterPass(const double* a2, const double* out);
  // The same from the pass's sums of squared errors, one per output, made in
  // that order elsewhere (the training step makes them on its threads).
  void AfterPassErrors(const double* squaredErrorSums);

  // rmse[n * outputs + o]: output o in the pass of iteration n + 1.
  const std::vector<double>& rmse() const { return rmse_; }
  // The same on the validation rows; empty without them.
  const std::vector<double>& validationRmse() const { return validationRmse_; }
  int validationSamples() const { return validation_.count; }
  // The parameters of the latest pass.
  const std::vector<double>& last() const { return current_; }
  // The earliest pass with the lowest error, counted from 1, and its parameters.
  int bestIteration() const { return bestIteration_; }
  const std::vector<double>& best() const { return best_; }

 private:
  // The outputs of the validation inputs under the parameters of the latest
  // pass, in a2_ (validation rows x O), a block of rows at a time, and the
  // sums of their squared errors in sums_.
  void ValidationPass();

  NetworkShape shape_;
  int outputs_, samples_;
  Samples validation_;
  std::vector<double> rmse_, validationRmse_, current_, best_, sums_, lanes_;
  std::vector<double> a1_, z2_, delta2_, a2_;
  double bestError_ = 0.0;
  int passes_ = 0, bestIteration_ = 0;
};

struct NetworkFile;
struct TrainingSettings;

// The network file of a run that trained with settings on samples samples:
// the record's last and best parameters, its errors, and what made them.
NetworkFile RecordedNetwork(const TrainingRecord& record, const NetworkShape& shape, int samples, double mu,
                            const TrainingSettings& settings);
