// Rows of samples as the training reads them.
#pragma once

// The samples that a network trains on, each a row of doubles: in is
// samples x I, out is samples x O, both row-major.
struct Samples {
  const double* in;
  const double* out;
  int count;
};
