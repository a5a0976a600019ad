// The training step: full-batch gradient descent of the I-H-O sigmoid network
// with the update of its rule (update.h), on the flat network of network.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configuration.h"
#include "network.h"
#include "record.h"
#include "samples.h"
#include "table_file.h"

// What the two trainers' steps differ in.
struct TrainingSettings {
  int hiddenUnits;                       // H, where the network is made from the settings
  int iteration;                         // training iterations, at least 1
  double mu;                             // the learning rate
  double errorScale;                     // factor of (target - output) in the output error
  double weightStepDivisor;              // last divisor of the w1 and w2 steps
  double biasStepDivisor;                // last divisor of the b1 and b2 steps
  bool showProgress;                     // print output 0 of samples 0 to 2 after each iteration
  std::vector<std::string> resultPaths;  // file o receives output o of every sample
  // The network file (network_file.h), replaced together with the results;
  // empty for none. What it says made the network: the program, the starting
  // hidden bias and each column file's name with how many values it held.
  std::string networkPath = {};
  std::string program = {};
  double hiddenBiasStart = 0.0;
  std::vector<std::pair<std::string, int>> columnValues = {};
  // Rows that the network does not train on, whose error the training record
  // keeps beside the training samples' and which then choose the best
  // iteration (record.h); none when the count is 0. The training itself is
  // the same bits with them or without.
  Samples validation = {nullptr, nullptr, 0};
  // The columns and scaling of the table that the data came from, when the
  // data directory holds its table file; the network file keeps them.
  std::optional<TableScaling> table = {};
  // The update rule; the start and its seed are the network file's to say.
  StepRule step = StepRule::Normalised;
  StartRule start = StartRule::Diagonal;
  std::uint64_t seed = 1;
};

// The step's part of a trainer's build settings.
inline TrainingSettings StepSettings(const BuildSettings& build, bool showProgress,
                                     std::vector<std::string> resultPaths) {
  TrainingSettings settings{build.hiddenUnits,       build.iterations,      build.mu,     build.errorScale,
                            build.weightStepDivisor, build.biasStepDivisor, showProgress, std::move(resultPaths)};
  settings.step = build.step;
  settings.start = build.start;
  settings.seed = build.seed;
  return settings;
}

// The threads a training step runs by default: one per CPU that the process
// may use, whose number bounds them because a thread that waits for its CPU
// holds up every thread after it in the chain of sums. Few samples take
// fewer threads (see TrainingStep).
int TrainingThreadCount();

// The training step with its work storage and, when it runs on more than one
// thread, its threads, each of which starts on a CPU of its own (cpus.h);
// the storage lasts from construction to destruction, the threads until
// Finish or destruction.
//
// The samples go through in blocks. On one thread each block makes its
// forward pass and at once its gradients. With more, the samples are cut
// into runs of consecutive blocks, given to the threads in turn, once or,
// where there are samples enough, twice round. Each thread makes the forward
// passes of a run, all of whose sums are its own; then the gradient sums over
// the samples travel from run to run in ascending sample order, one group of
// hidden units at a time, each thread carrying them on over the samples of
// its run before it goes on to its next. Every sum is thus made in the
// order that one thread alone would make it: the results are the same bits
// whatever the number of threads.
class TrainingStep {
 public:
  // The samples are read where they are and must stay as they are while the
  // step lives; they must number at least 1. threads is clamped to [1,
  // hidden units] and to one thread per two blocks of 64 samples; with 1 the step runs on
  // the calling thread alone. Throws
  // RunError when the shape has no unit in a layer, or a thread cannot be
  // started.
  TrainingStep(const Samples& samples, const NetworkShape& shape, const TrainingSettings& settings,
               int threads = TrainingThreadCount());
  TrainingStep(const TrainingStep&) = delete;
  TrainingStep& operator=(const TrainingStep&) = delete;
  ~TrainingStep();

  // One iteration on network, whose shape is the step's: the forward pass,
  // whose outputs it leaves in a2(), the gradients, which it leaves in the
  // network's gradient block, and the update of its parameters.
  void Iterate(Network& network);

  // Ends the threads after the last iteration, while they still wait for
  // another one without sleeping, so that they need not be woken to end;
  // a2() stays as it is. No iteration may follow.
  void Finish();

  // The outputs of the last forward pass, samples x O, row-major.
  const double* a2() const;
  // Its sums of squared errors over the samples, one per output, in the
  // training record's order (record.h).
  const double* squaredErrorSums() const;

  int threads() const;

 private:
  struct Team;
  std::unique_ptr<Team> team_;
};

// What a training leaves besides the network: the outputs of the last
// forward pass, samples x O, row-major, and the record of every pass.
struct TrainedOutputs {
  std::vector<double> a2;
  TrainingRecord record;
};

// Trains network in place on samples for settings.iteration iterations,
// printing the progress line after each when settings.showProgress is set.
// The step runs on the given number of threads (see TrainingStep). Writes no
// file: the result paths and the network file are the caller's. Throws
// RunError when the iteration count is below 1 or the progress line has
// fewer than 3 samples to show.
TrainedOutputs Train(Network& network, const Samples& samples, const TrainingSettings& settings,
                     int threads = TrainingThreadCount());
