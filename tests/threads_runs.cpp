// Both trainers on one CPU and on several, as child processes on a copy of
// the sample: a whole training each. threads_trains_test.cpp instantiates it
// for nettrain, threads_trains_fixed_test.cpp for nettrain_fixed.
#include <gtest/gtest.h>

#include <string>

#include "cpus.h"
#include "support.h"
#include "trainers.h"

namespace {

TEST_P(EndToEnd, SameResultOnOneCpuOrSeveral) {
  // The training step runs one thread per CPU that the program may use; one
  // CPU runs it without threads.
  for (const int cpus : {1, 3}) {
    if (cpus > UsableCpuCount()) break;
    SCOPED_TRACE(std::to_string(cpus) + " CPUs");
    const DataDirectory dir(trainer());
    ProcessLimits limits;
    limits.cpus = cpus;
    const ProcessResult run = RunTrainer(trainer(), dir.path(), limits);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, WholeRunOutput(trainer()));
    EXPECT_TRUE(HoldsTheReference(trainer(), dir.path()));
  }
}

}  // namespace
