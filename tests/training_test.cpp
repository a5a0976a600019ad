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

namespace {

const NetworkShape kShape{ColumnsInput, neuronHiddenLayer, ColumnsOutput};

// The bits of each double, which EXPECT_EQ compares where == would let 0.0
// and -0.0 pass for each other.
std::vector<std::uint64_t> Bits(const double* x, std::size_t n) {
  std::vector<std::uint64_t> bits;
  for (std::size_t k = 0; k < n; ++k) bits.push_back(std::bit_cast<std::uint64_t>(x[k]));
  return bits;
}

// The step's settings of both trainers at their default build settings.
TrainingSettings Interactive(const std::string& Address1) {
  return nettrain::Settings(nettrain::kDefaultSettings, Address1, ColumnsOutput);
}
TrainingSettings Fixed(const std::string& directory) {
  return nettrain_fixed::Settings(nettrain_fixed::kDefaultSettings, directory, ColumnsOutput);
}

// The lines of a parameter description that belong to one matrix.
std::string Lines(const std::string& description, const std::string& name) {
  std::string lines;
  for (std::size_t at = 0, end; at < description.size(); at = end + 1) {
    end = description.find('\n', at);
    if (description.compare(at, name.size() + 1, name + " ") == 0) lines += description.substr(at, end + 1 - at);
  }
  return lines;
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
  static OwnedMatrix* transposes_;
};

OwnedMatrix* TrainingOnSample::transposes_ = nullptr;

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

// Fewer than two blocks of 64 samples for each thread asked for: one thread
// per two blocks, the last block short, and the same bits as one thread; and
// two threads that take two runs each, the last one short.
TEST_F(TrainingOnSample, FewSamplesRunOneThreadPerBlockWithTheSameBits) {
  const DataSet data = CopyDataSet();
  const NetworkShape shape{ColumnsInput, neuronHiddenLayer, ColumnsOutput};
  for (const auto& [count, asked, teams] :
       {std::tuple{64, 7, 1}, {200, 7, 2}, {300, 4, 2}, {700, 15, 5}, {1100, 2, 2}}) {
    // Copies, which a lambda can capture where some compilers refuse bindings.
    const int samples = count, runs = teams;
    SCOPED_TRACE(std::to_string(samples) + " samples, " + std::to_string(asked) + " threads");
    const auto stepped = [&](int threads, std::vector<double>& errors) {
      Network network = StartingNetwork(shape, nettrain::kDefaultSettings.hiddenBiasStart);
      TrainingStep step({data.in[0], data.out[0], samples}, shape, Settings(2), threads);
      EXPECT_EQ(step.threads(), threads == 1 ? 1 : runs);
      for (int n = 0; n < 2; ++n) step.Iterate(network);
      errors.assign(step.squaredErrorSums(), step.squaredErrorSums() + ColumnsOutput);
      return network;
    };
    std::vector<double> aloneErrors, sharedErrors;
    const Network alone = stepped(1, aloneErrors), shared = stepped(asked, sharedErrors);
    EXPECT_EQ(Bits(shared.gradients.data(), shared.gradients.size()),
              Bits(alone.gradients.data(), alone.gradients.size()));
    EXPECT_EQ(Bits(shared.parameters.data(), shared.parameters.size()),
              Bits(alone.parameters.data(), alone.parameters.size()));
    EXPECT_EQ(Bits(sharedErrors.data(), sharedErrors.size()), Bits(aloneErrors.data(), aloneErrors.size()));
  }
}

TEST(TrainingStepShape, ALayerWithoutUnitsOrNoSampleIsRefused) {
  const std::vector<double> in(3 * 8, 0.5), out(2 * 8, 0.5);
  const TrainingSettings settings = Interactive("/nowhere/");
  for (const NetworkShape shape : {NetworkShape{ColumnsInput, 0, ColumnsOutput}, NetworkShape{0, 4, ColumnsOutput},
                                   NetworkShape{ColumnsInput, 4, 0}}) {
    EXPECT_THROW(TrainingStep({in.data(), out.data(), 3}, shape, settings, 1), RunError);
  }
  EXPECT_THROW(TrainingStep({in.data(), out.data(), 0}, {ColumnsInput, 4, ColumnsOutput}, settings, 1), RunError);
}

TEST_F(TrainingOnSample, ReadsRowsApartAsWellAsRowsInOneBlock) {
  // The step reads an OwnedMatrix's rows where they lie; rows spread out in
  // memory, here each one double apart from the next, must be copied and
  // give the same bits.
  const DataSet data = CopyDataSet();
  const OwnedMatrix wideIn(RowsInput, ColumnsInput + 1), wideOut(RowsOutput, ColumnsOutput + 1);
  std::vector<double*> inRows(RowsInput), outRows(RowsOutput);
  for (int r = 0; r < RowsInput; ++r) {
    inRows[static_cast<std::size_t>(r)] = wideIn[r];
    outRows[static_cast<std::size_t>(r)] = wideOut[r];
    std::copy_n(data.in[r], ColumnsInput, wideIn[r]);
    std::copy_n(data.out[r], ColumnsOutput, wideOut[r]);
  }
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Parameters inBlock = CreateStartingParameters(kShape, 0.0), apart = CreateStartingParameters(kShape, 0.0);
    Backpropagation(inBlock.w1, inBlock.w2, data.in, data.out, inBlock.b1, inBlock.b2, Settings(2), threads);
    Backpropagation(apart.w1, apart.w2, inRows.data(), outRows.data(), apart.b1, apart.b2, Settings(2), threads);
    EXPECT_EQ(DescribeParameters(apart), DescribeParameters(inBlock));
  }
}

// The programs take AVX2 and FMA when the processor has them; every level's
// kernels and exp must give the same bits, as on a processor without them.
class TrainingAtEachLevel : public AtEachLevel<TrainingOnSample> {};

TEST_P(TrainingAtEachLevel, ReproducesTheReference) {
  for (int iterations : {1, 100}) {
    SCOPED_TRACE(iterations);
    EXPECT_EQ(TrainFromStart(nettrain::kDefaultSettings.hiddenBiasStart, Settings(iterations), iterations),
              Reference("nettrain", iterations));
  }
  EXPECT_EQ(TrainFromStart(nettrain_fixed::kDefaultSettings.hiddenBiasStart, Fixed(dir_.path()), 1),
            Reference("nettrain_fixed", 1));
}

NETTRAIN_AT_EACH_LEVEL(TrainingAtEachLevel);

TEST_F(TrainingOnSample, OneIterationWritesTheOutputsOfTheStart) {
  const DataSet data = CopyDataSet();
  const Parameters p = CreateStartingParameters(kShape, 0.0);
  Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, Settings(1));
  // Output 1 of sample r: w2 starts with 0.2 at [1][1] only, and b2 at 0.
  const std::string lines = ReadTextFile(dir_ / "output2.txt");
  char expected[32];
  std::snprintf(expected, sizeof expected, "%f\n", sigmoid(0.2 * sigmoid(0.2 * data.in[0][1])));
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), expected);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), RowsInput);
}

TEST_F(TrainingOnSample, FewerThanOneIterationIsRefusedBeforeAnyFile) {
  const DataSet data = CopyDataSet();
  const Parameters p = CreateStartingParameters(kShape, 0.0);
  for (const int iterations : {0, -1}) {
    SCOPED_TRACE(iterations);
    try {
      Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, Settings(iterations));
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), "the iteration count must be at least 1");
    }
    EXPECT_FALSE(Exists(dir_ / "output1.txt"));
    EXPECT_FALSE(Exists(dir_ / "output1.txt.partial"));
  }
}

TEST_F(TrainingOnSample, GradientWithoutNonZeroElementLeavesItsMatrixAlone) {
  // With w2 all zero no error reaches the hidden layer: the gradients of w1
  // and b1 are all 0 in the first iteration, and their normalisers too.
  const DataSet data = CopyDataSet();
  const Parameters p = CreateStartingParameters(kShape, 0.0);
  for (int h = 0; h < neuronHiddenLayer; ++h) p.w2[h][0] = p.w2[h][1] = 0.0;
  const std::string before = DescribeParameters(p);
  Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, Settings(1));
  const std::string after = DescribeParameters(p);
  EXPECT_EQ(Lines(after, "w1"), Lines(before, "w1"));
  EXPECT_EQ(Lines(after, "b1"), Lines(before, "b1"));
  EXPECT_NE(Lines(after, "b2"), Lines(before, "b2"));
  EXPECT_EQ(after.find("nan"), std::string::npos);

  Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, Settings(5));
  EXPECT_EQ(DescribeParameters(p).find("nan"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "output1.txt").find("nan"), std::string::npos);
}

}  // namespace
