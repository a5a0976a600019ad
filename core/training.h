// The training step: full-batch gradient descent of the I-H-O sigmoid network
// with a max-normalised update.
#pragma once

#include <string>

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
};

// The network's parameters: w1 is I x H, w2 is H x O, b1 is H x 1, b2 is O x 1.
struct Parameters {
  OwnedMatrix w1;
  OwnedMatrix w2;
  OwnedMatrix b1;
  OwnedMatrix b2;
};

// The work storage of the training step, allocated once before the first
// iteration. The step walks the samples in blocks of SamplesPerBlock, so z1,
// a1, z2, delta2 and delta1 hold one block; a2 holds the outputs of every
// sample. bias1 and bias2 are b1 and b2 laid out as rows. The gradients
// delta_w1, delta_w2, delta_b1 and delta_b2 are sums over all samples.
struct TrainingWork {
  // Few enough samples for a block's z1, a1 and delta1 to stay in the
  // level-2 cache between the passes that read them.
  static constexpr int SamplesPerBlock = 128;

  TrainingWork();
  OwnedMatrix z1, a1, z2, a2, delta2, delta1, delta_w2, delta_w1, delta_b1, delta_b2, bias1, bias2;
};

// One iteration of Backpropagation: the forward pass, whose outputs it leaves
// in work.a2, the gradients, and the update of w1, w2, b1 and b2. ans must
// exist.
void TrainingIteration(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                       const TrainingSettings& settings, TrainingWork& work);

// 0.2 on the diagonals of w1 and w2, 0.0 elsewhere; b1 at hiddenBias, b2 at 0.0.
Parameters CreateStartingParameters(double hiddenBias);

// Trains w1, w2, b1 and b2 in place on the RowsInput samples of in and out
// for settings.iteration iterations, then writes the outputs of the last
// forward pass, one "%f" line per sample, to the two result files, which it
// replaces together (ResultFiles); a place where they cannot be created fails
// before the first iteration. ans must exist. Throws RunError when the
// iteration count is below 1 or a result file cannot be created, written or
// replaced.
void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings);
