// The tests labelled trains-fixed: a whole training of nettrain_fixed each,
// 1000 iterations, which an emulator takes minutes over. The suite over both
// trainers for nettrain_fixed (whole_runs.cpp), its reference run, and the
// training step's reference parameters of both trainers.
#include <gtest/gtest.h>

#include <string>

#include "nettrain/settings.h"
#include "nettrain_fixed/settings.h"
#include "support.h"
#include "trainers.h"
#include "training.h"
#include "training_on_sample.h"

namespace {

INSTANTIATE_TEST_SUITE_P(Trainers, EndToEnd, ::testing::Values(NettrainFixed()), TrainerName);

TEST(NettrainFixed, ReproducesTheReferenceRun) { ExpectTheReferenceRun(NettrainFixed()); }

TEST_F(TrainingOnSample, ReproducesTheReferenceParametersOfBothTrainers) {
  struct Run {
    const char* program;
    double hiddenBiasStart;
    TrainingSettings settings;
  };
  for (const Run& run : {Run{"nettrain", nettrain::kDefaultSettings.hiddenBiasStart, Interactive(dir_.path() + "/")},
                         Run{"nettrain_fixed", nettrain_fixed::kDefaultSettings.hiddenBiasStart, Fixed(dir_.path())}}) {
    for (int iterations : {1, run.settings.iteration}) {
      SCOPED_TRACE(std::string(run.program) + " " + std::to_string(iterations));
      EXPECT_EQ(TrainFromStart(run.hiddenBiasStart, run.settings, iterations), Reference(run.program, iterations));
    }
  }
}

}  // namespace
