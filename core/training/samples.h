// Rows of samples as the training reads them.
#pragma once

// Samples per block, in which the training step and the predictions go
// through the rows: at the default 50 hidden units a block's activations
// stay in the level-1 cache from the hidden layer to the outputs.
constexpr int kSamplesPerBlock = 64;

// The samples that a network trains on, each a row of doubles: in is
// samples x I, out is samples x O, both row-major.
struct Samples {
  const double* in;
  const double* out;
  int count;
};
