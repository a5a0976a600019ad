// The tests labelled threads: the training step's threads give the same
// bits on every thread count, and follow the affinity mask. The tsan preset
// runs them under ThreadSanitizer.
#include "training.h"

#include "layers.h"
#include "row_matrices.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "at_each_level.h"
#include "cpus.h"
#include "dataset.h"
#include "error.h"
#include "nettrain/settings.h"
#include "nettrain_fixed/settings.h"
#include "record.h"
#include "run.h"
#include "support.h"
#include "training_on_sample.h"

namespace {

#ifdef NETTRAIN_SANITIZED
// Sanitized builds run many times slower; a few iterations still take every
// road between the threads, iteration after iteration.
constexpr int kIterationsOnThreads = 3;
#else
constexpr int kIterationsOnThreads = 100;
#endif

TEST_F(TrainingOnSample, EveryThreadCountGivesTheSameParametersAndResults) {
  const auto results = [&] { return ReadTextFile(dir_ / "output1.txt") + ReadTextFile(dir_ / "output2.txt"); };
  const TrainingSettings settings = Interactive(dir_.path() + "/");
  const std::string alone =
      TrainFromStart(nettrain::kDefaultSettings.hiddenBiasStart, settings, kIterationsOnThreads, 1);
  const std::string aloneResults = results();
  if (kIterationsOnThreads == 100) {
    EXPECT_EQ(alone, Reference("nettrain", 100));
    EXPECT_EQ(aloneResults, ReadFile(std::string(REFERENCE_DIR) + "/nettrain/output1.txt") +
                                ReadFile(std::string(REFERENCE_DIR) + "/nettrain/output2.txt"));
  }
  // A few threads, odd counts that cut the hidden units unevenly, more than
  // eight, and as many as this machine gives the step by default.
  for (const int threads : std::set<int>{1, 2, 3, 7, 11, 15, TrainingThreadCount()}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    if (threads > 1) {
      EXPECT_EQ(TrainFromStart(nettrain::kDefaultSettings.hiddenBiasStart, settings, kIterationsOnThreads, threads),
                alone);
      EXPECT_EQ(results(), aloneResults);
    }
    EXPECT_EQ(TrainFromStart(nettrain_fixed::kDefaultSettings.hiddenBiasStart, Fixed(dir_.path()), 1, threads),
              Reference("nettrain_fixed", 1));
  }
}

#ifdef __linux__
// The CPUs of an affinity mask, in ascending order.
std::vector<int> CpusOf(const cpu_set_t& mask) {
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mask)) cpus.push_back(c);
  return cpus;
}

// The thread's affinity mask as it was, put back however the test ends, so
// that a failed assertion leaves no narrowed mask to the tests after it.
class AffinityGuard {
 public:
  AffinityGuard() { read_ = sched_getaffinity(0, sizeof original_, &original_) == 0; }
  ~AffinityGuard() {
    if (read_) sched_setaffinity(0, sizeof original_, &original_);
  }
  AffinityGuard(const AffinityGuard&) = delete;
  AffinityGuard& operator=(const AffinityGuard&) = delete;
  bool read() const { return read_; }
  const cpu_set_t& original() const { return original_; }

 private:
  cpu_set_t original_;
  bool read_;
};
#endif

TEST(TrainingThreads, FollowTheAffinityMask) {
#ifndef __linux__
  GTEST_SKIP() << "the mask is set with sched_setaffinity, which only Linux has";
#else
  const AffinityGuard guard;
  ASSERT_TRUE(guard.read());
  const cpu_set_t& original = guard.original();
  const std::vector<int> cpus = CpusOf(original);
  for (const int k : std::set<int>{1, 2, 3, 9, static_cast<int>(cpus.size())}) {
    if (k > static_cast<int>(cpus.size())) break;
    SCOPED_TRACE(std::to_string(k) + " CPUs");
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (int c = 0; c < k; ++c) CPU_SET(cpus[static_cast<std::size_t>(c)], &narrow);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    EXPECT_EQ(UsableCpuCount(), k);
    EXPECT_EQ(TrainingThreadCount(), k);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(UsableCpuCount(), static_cast<int>(cpus.size()));
#endif
}

TEST(TrainingThreads, TakeACpuEachAndLeaveTheCallersMaskAsItWas) {
#ifndef __linux__
  GTEST_SKIP() << "threads are placed on Linux only";
#else
  const AffinityGuard guard;
  ASSERT_TRUE(guard.read());
  const cpu_set_t& original = guard.original();
  const std::vector<int> cpus = CpusOf(original);
  if (cpus.size() < 3) GTEST_SKIP() << "needs 3 CPUs";
  // The last three CPUs, so that the placement wraps round past the end.
  cpu_set_t three;
  CPU_ZERO(&three);
  const std::set<int> mine(cpus.end() - 3, cpus.end());
  for (const int c : mine) CPU_SET(c, &three);
  ASSERT_EQ(sched_setaffinity(0, sizeof three, &three), 0);
  const auto maskNow = [] {
    cpu_set_t now;
    CPU_ZERO(&now);
    EXPECT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    return now;
  };

  EXPECT_TRUE(CpuPlacement(4).cpus().empty());
  {
    const CpuPlacement placement(3);
    ASSERT_EQ(placement.cpus().size(), 3u);
    EXPECT_EQ(std::set<int>(placement.cpus().begin(), placement.cpus().end()), mine);
    placement.HoldCaller();
    cpu_set_t held = maskNow();
    EXPECT_EQ(CPU_COUNT(&held), 1);
    EXPECT_TRUE(CPU_ISSET(placement.cpus()[0], &held));
    EXPECT_EQ(sched_getcpu(), placement.cpus()[0]);
    placement.Release();
    cpu_set_t released = maskNow();
    EXPECT_TRUE(CPU_EQUAL(&released, &three));
  }

  // A step held its caller to one CPU while it ran; after it, the caller
  // runs where it could before, whether the step iterated or not.
  Input.Reset(RowsInput, ColumnsInput);
  Output.Reset(RowsInput, ColumnsOutput);
  const DataSet data = CopyDataSet();
  const NetworkShape shape{ColumnsInput, neuronHiddenLayer, ColumnsOutput};
  Network network = StartingNetwork(shape, 0.0);
  TrainingSettings settings = Interactive("/nowhere/");
  for (const int iterations : {0, 2}) {
    SCOPED_TRACE(std::to_string(iterations) + " iterations");
    {
      TrainingStep step({data.in[0], data.out[0], RowsInput}, shape, settings, 3);
      for (int n = 0; n < iterations; ++n) step.Iterate(network);
    }
    cpu_set_t after = maskNow();
    EXPECT_TRUE(CPU_EQUAL(&after, &three));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
#endif
}

TEST_F(TrainingOnSample, StepRunsFromOneThreadToOnePerHiddenUnit) {
  const DataSet data = CopyDataSet();
  const TrainingSettings settings = Settings(1);
  for (const auto& [asked, runs] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {50, 50}, {64, 50}}) {
    const TrainingStep step({data.in[0], data.out[0], RowsInput}, {ColumnsInput, neuronHiddenLayer, ColumnsOutput},
                            settings, asked);
    EXPECT_EQ(step.threads(), runs) << asked;
  }
  // One thread per hidden unit, each slice one unit wide, still gives the
  // reference.
  EXPECT_EQ(TrainFromStart(nettrain::kDefaultSettings.hiddenBiasStart, Settings(1), 1, neuronHiddenLayer),
            Reference("nettrain", 1));
}

TEST_F(TrainingOnSample, StepLeavesTheSameGradientsParametersAndErrorsOnEveryThreadCount) {
  // The threads carry the gradient sums and the squared errors' lanes on in
  // blocks of their own and the last one leaves them in the network and the
  // step; one thread makes them there.
  const DataSet data = CopyDataSet();
  const NetworkShape shape{ColumnsInput, neuronHiddenLayer, ColumnsOutput};
  std::vector<double> errors;
  const auto stepped = [&](int threads) {
    Network network = StartingNetwork(shape, nettrain::kDefaultSettings.hiddenBiasStart);
    TrainingStep step({data.in[0], data.out[0], RowsInput}, shape, Settings(2), threads);
    for (int n = 0; n < 2; ++n) step.Iterate(network);
    // The record's own order over the last pass's outputs.
    std::vector<double> lanes(kSquaredErrorLanes * ColumnsOutput, 0.0), sums(ColumnsOutput);
    ContinueSquaredErrorLanes(step.a2(), data.out[0], RowsInput, ColumnsOutput, lanes.data());
    FoldSquaredErrorLanes(lanes.data(), ColumnsOutput, sums.data());
    EXPECT_EQ(Bits(step.squaredErrorSums(), sums.size()), Bits(sums.data(), sums.size()));
    errors = sums;
    return network;
  };
  const Network alone = stepped(1);
  const std::vector<double> aloneErrors = errors;
  EXPECT_NE(std::count(alone.gradients.begin(), alone.gradients.end(), 0.0),
            static_cast<std::ptrdiff_t>(alone.gradients.size()));
  for (const int threads : {2, 3, 7, 15}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Network shared = stepped(threads);
    EXPECT_EQ(Bits(errors.data(), errors.size()), Bits(aloneErrors.data(), aloneErrors.size()));
    for (std::size_t k = 0; k < alone.gradients.size(); ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(shared.gradients[k]), std::bit_cast<std::uint64_t>(alone.gradients[k]))
          << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(shared.parameters[k]), std::bit_cast<std::uint64_t>(alone.parameters[k]))
          << k;
    }
  }
}

}  // namespace
