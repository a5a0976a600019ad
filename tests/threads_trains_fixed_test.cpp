// The tests labelled threads-trains-fixed: a whole training of
// nettrain_fixed on several threads each. The program on one CPU and on
// several (threads_runs.cpp), and the training step's reference on several
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cpus.h"
#include "nettrain_fixed/settings.h"
#include "support.h"
#include "trainers.h"
#include "training.h"
#include "training_on_sample.h"

INSTANTIATE_TEST_SUITE_P(Trainers, EndToEnd, ::testing::Values(NettrainFixed()), TrainerName);

namespace {

TEST_F(TrainingOnSample, TheFixedTrainerGivesItsReferenceOnSeveralThreads) {
#ifdef NETTRAIN_SANITIZED
  GTEST_SKIP() << "1000 iterations take too long under a sanitizer; the test above covers the threads";
#endif
  const int threads = std::max(3, TrainingThreadCount());
  EXPECT_EQ(TrainFromStart(nettrain_fixed::kDefaultSettings.hiddenBiasStart, Fixed(dir_.path()), 1000, threads),
            Reference("nettrain_fixed", 1000));
  EXPECT_EQ(ReadTextFile(dir_ / "Output"), ReadFile(std::string(REFERENCE_DIR) + "/nettrain_fixed/Output"));
  EXPECT_EQ(ReadTextFile(dir_ / "Output2"), ReadFile(std::string(REFERENCE_DIR) + "/nettrain_fixed/Output2"));
}

}  // namespace
