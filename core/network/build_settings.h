// The settings that a trainer is built with.
#pragma once

#include <cstdint>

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
