// The settings that a trainer is built with, and the built-in ones.
#pragma once

#include <cstdint>

// The built-in sizes, the defaults of the build settings: N samples, I
// inputs, H hidden units, O outputs, and the learning rate.
constexpr int RowsInput = 11383;
constexpr int ColumnsInput = 3;
constexpr int ColumnsOutput = 2;
constexpr int RowsOutput = 11383;
constexpr int neuronHiddenLayer = 50;
constexpr double mu = 0.5;

// Every column file is read for exactly this many values at the built-in
// sizes.
constexpr int RowsCapacity = 11383;

static_assert(RowsOutput == RowsInput && RowsInput <= RowsCapacity);
static_assert(RowsInput >= 3, "the progress line shows samples 0 to 2");

// How the weights start: 0.2 on the diagonal and 0.0 elsewhere
// (StartingNetwork), or drawn at random from a seed (start.h).
enum class StartRule { Diagonal, Random };

// How an iteration moves the parameters: each matrix by its gradient over
// its largest gradient magnitude, or each element by a step size of its own
// (iRprop-, update.h).
enum class StepRule { Normalised, Rprop };

// Every setting of one trainer, fixed when it is built (CMake's NETTRAIN_*
// and NETTRAIN_FIXED_* cache variables). A size of 0 is "auto": taken from
// the column files of the run (see LoadDataSet).
struct BuildSettings {
  int samples;               // rows read from every column file (RowsInput, RowsOutput, RowsCapacity)
  int inputs;                // ColumnsInput: column files i1.txt ... iK.txt
  int outputs;               // ColumnsOutput: column files o1.txt ... oM.txt, and as many result files
  int hiddenUnits;           // neuronHiddenLayer
  int iterations;            // iteration
  double mu;                 // the learning rate
  double errorScale;         // factor of (target - output) in the output error
  double weightStepDivisor;  // last divisor of the w1 and w2 steps
  double biasStepDivisor;    // last divisor of the b1 and b2 steps
  double hiddenBiasStart;    // b1's starting value
  StartRule start = StartRule::Diagonal;
  std::uint64_t seed = 1;  // of the random start
  StepRule step = StepRule::Normalised;

  friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};
