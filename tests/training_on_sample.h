// The training on the bundled sample as the training tests share it: the
// fixture that loads the sample once per suite and trains from the start
// with either trainer's step, and the bits of the doubles it compares.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset.h"
#include "nettrain/settings.h"
#include "nettrain_fixed/settings.h"
#include "row_matrices.h"
#include "run.h"
#include "support.h"
#include "training.h"

inline const NetworkShape kShape{ColumnsInput, neuronHiddenLayer, ColumnsOutput};

// The bits of each double, which EXPECT_EQ compares where == would let 0.0
// and -0.0 pass for each other.
inline std::vector<std::uint64_t> Bits(const double* x, std::size_t n) {
  std::vector<std::uint64_t> bits;
  for (std::size_t k = 0; k < n; ++k) bits.push_back(std::bit_cast<std::uint64_t>(x[k]));
  return bits;
}

// The step's settings of both trainers at their default build settings.
inline TrainingSettings Interactive(const std::string& Address1) {
  return nettrain::Settings(nettrain::kDefaultSettings, Address1, ColumnsOutput);
}
inline TrainingSettings Fixed(const std::string& directory) {
  return nettrain_fixed::Settings(nettrain_fixed::kDefaultSettings, directory, ColumnsOutput);
}

class TrainingOnSample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadDataSet(std::string(SAMPLE_DIR) + "/", "training_test");
    transposes_ = new OwnedMatrix(CreateAns(neuronHiddenLayer, RowsInput));
  }
  static void TearDownTestSuite() {
    delete transposes_;
    transposes_ = nullptr;
  }

  // nettrain's step with another iteration count, writing into dir_.
  TrainingSettings Settings(int iterations) const {
    TrainingSettings settings = Interactive(dir_.path() + "/");
    settings.iteration = iterations;
    settings.showProgress = false;
    return settings;
  }

  // The parameters after training from the start with settings for the
  // given iterations, described as in the reference files.
  static std::string TrainFromStart(double hiddenBiasStart, TrainingSettings settings, int iterations,
                                    int threads = TrainingThreadCount()) {
    settings.iteration = iterations;
    settings.showProgress = false;
    const DataSet data = CopyDataSet();
    const Parameters p = CreateStartingParameters(kShape, hiddenBiasStart);
    Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, settings, threads);
    return DescribeParameters(p);
  }

  static std::string Reference(const std::string& program, int iterations) {
    return ReadFile(std::string(REFERENCE_DIR) + "/" + program + "/params-after-" + std::to_string(iterations) +
                    ".txt");
  }

  ScratchDirectory dir_;
  inline static OwnedMatrix* transposes_ = nullptr;
};
