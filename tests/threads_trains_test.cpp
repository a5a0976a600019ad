// The tests labelled threads-trains: nettrain on one CPU and on several
// (threads_runs.cpp).
#include <gtest/gtest.h>

#include "trainers.h"

INSTANTIATE_TEST_SUITE_P(Trainers, EndToEnd, ::testing::Values(Nettrain()), TrainerName);
