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

// The lines of a parameter description that belong to one matrix.
std::string Lines(const std::string& description, const std::string& name) {
  std::string lines;
  // Each line has to end in a newline. Without one, find returns npos, end + 1 wraps to 0 and the
  // loop starts again at the first line.
  for (std::size_t at = 0, end; at < description.size(); at = end + 1) {
    end = description.find('\n', at);
    // The space belongs to the comparison, so "w1" picks lines that start with "w1 " and would not
    // pick one that starts with "w10 ". The newline is copied along with the line.
    if (description.compare(at, name.size() + 1, name + " ") == 0) lines += description.substr(at, end + 1 - at);
  }
  return lines;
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
  // Each shape has one empty layer, in turn the hidden, the input and the output layer, and is
  // otherwise usable, so each refusal is tested by itself.
  for (const NetworkShape shape : {NetworkShape{ColumnsInput, 0, ColumnsOutput}, NetworkShape{0, 4, ColumnsOutput},
                                   NetworkShape{ColumnsInput, 4, 0}}) {
    EXPECT_THROW(TrainingStep({in.data(), out.data(), 3}, shape, settings, 1), RunError);
  }
  // The shape is a usable one here, which leaves the sample count of 0 as the reason for the
  // error.
  EXPECT_THROW(TrainingStep({in.data(), out.data(), 0}, {ColumnsInput, 4, ColumnsOutput}, settings, 1), RunError);
}

TEST_F(TrainingOnSample, ReadsRowsApartAsWellAsRowsInOneBlock) {
  // The step reads an OwnedMatrix's rows where they lie; rows spread out in
  // memory, here each one double apart from the next, must be copied and
  // give the same bits.
  const DataSet data = CopyDataSet();
  const OwnedMatrix wideIn(RowsInput, ColumnsInput + 1), wideOut(RowsOutput, ColumnsOutput + 1);
  // These tables of row pointers take the place of the matrices in the call. They own nothing, so
  // wideIn and wideOut have to outlive the training runs.
  std::vector<double*> inRows(RowsInput), outRows(RowsOutput);
  for (int r = 0; r < RowsInput; ++r) {
    inRows[static_cast<std::size_t>(r)] = wideIn[r];
    outRows[static_cast<std::size_t>(r)] = wideOut[r];
    // Only the real columns are copied; the extra one at the end of each wide row just keeps the
    // rows apart.
    std::copy_n(data.in[r], ColumnsInput, wideIn[r]);
    std::copy_n(data.out[r], ColumnsOutput, wideOut[r]);
  }
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // Two equal starts, because each training run changes its parameters in place.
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
  // The fixed trainer adds another path through the same kernels: its hidden biases start at 1.0
  // instead of 0.0, and its error scale and step divisors differ.
  EXPECT_EQ(TrainFromStart(nettrain_fixed::kDefaultSettings.hiddenBiasStart, Fixed(dir_.path()), 1),
            Reference("nettrain_fixed", 1));
}

// gtest runs a TEST_P only for a suite that has been instantiated with parameters.
NETTRAIN_AT_EACH_LEVEL(TrainingAtEachLevel);

TEST_F(TrainingOnSample, OneIterationWritesTheOutputsOfTheStart) {
  const DataSet data = CopyDataSet();
  const Parameters p = CreateStartingParameters(kShape, 0.0);
  // The result files hold the outputs computed in the last iteration before its update. With a
  // single iteration those are the outputs of the starting parameters.
  Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, Settings(1));
  // Output 1 of sample r: w2 starts with 0.2 at [1][1] only, and b2 at 0.
  const std::string lines = ReadTextFile(dir_ / "output2.txt");
  char expected[32];
  // Input 1 reaches hidden unit 1 through a weight of 0.2, and that unit reaches output 1 through
  // another 0.2. The other hidden units add nothing to output 1, as their weights to it are 0, and
  // both biases on the way are 0.
  std::snprintf(expected, sizeof expected, "%f\n", sigmoid(0.2 * sigmoid(0.2 * data.in[0][1])));
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), expected);
  // One line per sample.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), RowsInput);
}

TEST_F(TrainingOnSample, FewerThanOneIterationIsRefusedBeforeAnyFile) {
  const DataSet data = CopyDataSet();
  const Parameters p = CreateStartingParameters(kShape, 0.0);
  for (const int iterations : {0, -1}) {
    SCOPED_TRACE(iterations);
    try {
      Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, Settings(iterations));
      // Reached only if the call returns normally; it records the failure and the file checks
      // below still run.
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), "the iteration count must be at least 1");
    }
    EXPECT_FALSE(Exists(dir_ / "output1.txt"));
    // The .partial name is checked too, so that a result file begun and then abandoned would be
    // noticed.
    EXPECT_FALSE(Exists(dir_ / "output1.txt.partial"));
  }
}

TEST_F(TrainingOnSample, GradientWithoutNonZeroElementLeavesItsMatrixAlone) {
  // With w2 all zero no error reaches the hidden layer: the gradients of w1
  // and b1 are all 0 in the first iteration, and their normalisers too.
  const DataSet data = CopyDataSet();
  const Parameters p = CreateStartingParameters(kShape, 0.0);
  // The hidden layer's error is weighted by w2, so zeros here make its gradients 0. Dividing such
  // a gradient by a normaliser that is also 0 would give nan, which the checks below look for.
  for (int h = 0; h < neuronHiddenLayer; ++h) p.w2[h][0] = p.w2[h][1] = 0.0;
  const std::string before = DescribeParameters(p);
  Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, Settings(1));
  const std::string after = DescribeParameters(p);
  EXPECT_EQ(Lines(after, "w1"), Lines(before, "w1"));
  EXPECT_EQ(Lines(after, "b1"), Lines(before, "b1"));
  // The output bias does move, which shows that the iteration took place and that w1 and b1 did
  // not stay the same merely because nothing ran.
  EXPECT_NE(Lines(after, "b2"), Lines(before, "b2"));
  EXPECT_EQ(after.find("nan"), std::string::npos);

  // Continues from the parameters the first call left, where w2 may have moved away from zero, so
  // the passage from zero gradients to others is covered as well.
  Backpropagation(p.w1, p.w2, data.in, data.out, p.b1, p.b2, Settings(5));
  EXPECT_EQ(DescribeParameters(p).find("nan"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "output1.txt").find("nan"), std::string::npos);
}

}  // namespace
