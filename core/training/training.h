// The training step: full-batch gradient descent of the I-H-O sigmoid network
// with a max-normalised update.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "matrix.h"

// What the two trainers' steps differ in.
struct TrainingSettings {
  int iteration;             // training iterations, at least 1
  double errorScale;         // factor of (target - output) in the output error
  double weightStepDivisor;  // last divisor of the w1 and w2 steps
  double biasStepDivisor;    // last divisor of the b1 and b2 steps
  bool showProgress;         // print output 0 of samples 0 to 2 after each iteration
  std::string resultPath1;   // receives output 0 of every sample
  std::string resultPath2;   // receives output 1 of every sample
  // The network file (network_file.h), replaced together with the results;
  // empty for none. What it says made the network: the program, the starting
  // hidden bias and each column file's name with how many values it held.
  std::string networkPath = {};
  std::string program = {};
  double hiddenBiasStart = 0.0;
  std::vector<std::pair<std::string, int>> columnValues = {};
};

// The network's parameters: w1 is I x H, w2 is H x O, b1 is H x 1, b2 is O x 1.
struct Parameters {
  OwnedMatrix w1;
  OwnedMatrix w2;
  OwnedMatrix b1;
  OwnedMatrix b2;
};

// The most threads a training step runs: past this many, the gradient sums
// take longer to pass through every thread than another thread's share of
// the forward passes saves, or, on a machine shared with other work, a busy
// CPU holds up the chain.
constexpr int kMostTrainingThreads = 8;

// The threads a training step runs by default: one per CPU that the process
// may use, up to kMostTrainingThreads.
int TrainingThreadCount();

// The training step with its work storage and, when it runs on more than one
// thread, its threads, each of which starts on a CPU of its own (cpus.h);
// the storage lasts from construction to destruction, the threads until
// Finish or destruction.
//
// The samples go through in blocks. On one thread each block makes its
// forward pass and at once its gradients. With more, each thread takes a run
// of consecutive blocks and makes their forward passes, all of whose sums
// are its own; then the gradient sums over the samples travel from thread to
// thread in ascending sample order, one group of hidden units at a time, each
// thread carrying them on over its own samples. Every sum is thus made in the
// order that one thread alone would make it: the results are the same bits
// whatever the number of threads.
class TrainingStep {
 public:
  // in (RowsInput x ColumnsInput) and out (RowsOutput x ColumnsOutput) are
  // read where they are when their rows lie one after another, as an
  // OwnedMatrix's do, and must then stay as they are while the step lives;
  // other matrices are copied. threads is clamped to [1,
  // neuronHiddenLayer]; with 1 the step runs on the calling thread alone.
  // Throws RunError when a thread cannot be started.
  TrainingStep(Matrix in, Matrix out, const TrainingSettings& settings, int threads = TrainingThreadCount());
  TrainingStep(const TrainingStep&) = delete;
  TrainingStep& operator=(const TrainingStep&) = delete;
  ~TrainingStep();

  // One iteration of Backpropagation: the forward pass, whose outputs it
  // leaves in a2(), the gradients, and the update of w1, w2, b1 and b2.
  void Iterate(Matrix w1, Matrix w2, Matrix b1, Matrix b2);

  // Ends the threads after the last iteration, while they still wait for
  // another one without sleeping, so that they need not be woken to end;
  // a2() stays as it is. No iteration may follow.
  void Finish();

  // The outputs of the last forward pass, RowsInput x ColumnsOutput.
  Matrix a2() const;

  int threads() const;

 private:
  struct Team;
  std::unique_ptr<Team> team_;
};

// 0.2 on the diagonals of w1 and w2, 0.0 elsewhere; b1 at hiddenBias, b2 at 0.0.
Parameters CreateStartingParameters(double hiddenBias);

// Trains w1, w2, b1 and b2 in place on the RowsInput samples of in and out
// for settings.iteration iterations, then writes the outputs of the last
// forward pass, one "%f" line per sample, to the two result files, which it
// replaces together (ResultFiles); a place where they cannot be created fails
// before the first iteration. The step runs on the given number of threads
// (see TrainingStep). Throws RunError when the iteration count is below 1 or
// a result file cannot be created, written or replaced.
void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings, int threads = TrainingThreadCount());
