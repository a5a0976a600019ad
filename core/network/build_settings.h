// The settings that a trainer is built with.
#pragma once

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

  friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};
