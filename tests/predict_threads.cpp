// The training record that nettrain_predict reads, its predictions and the
// forward pass, the same bytes on one thread or CPU and on several: tests of
// threads_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cpus.h"
#include "layers.h"
#include "nettrain_predict.h"
#include "network_reader.h"
#include "predict.h"
#include "support.h"

namespace {

TEST(NettrainPredict, TrainingRecordIsTheSameBitsOnAnyNumberOfThreads) {
  ScratchDirectory one, several;
  CopySample(one.path());
  CopySample(several.path());
  const std::string a = TrainNettrain(one.path(), 4, 1);
  const std::string b = TrainNettrain(several.path(), 4, 3);
  EXPECT_EQ(ReadFile(a), ReadFile(b));
  const NetworkFile network = ReadNetworkFile(a);
  EXPECT_EQ(network.rmse.size(), 8u);
  EXPECT_EQ(network.iteration, 4);
  EXPECT_EQ(network.columnValues.size(), 5u);
}

// The rows run in blocks over as many threads as the CPUs and the rows
// allow; a length of no whole number of blocks gives the last thread a
// short one.
TEST_F(SmallNetwork, AnyLengthAndTheSameBytesOnEveryCpuCount) {
  WriteColumns({30000, 30000, 30000});
  ScratchDirectory alone;
  ProcessLimits oneCpu;
  oneCpu.cpus = 1;
  ASSERT_EQ(RunProgram(kProgram, {"--output", alone.path(), dir_ / "network.json", dir_.path()}, "", "", oneCpu).status,
            0);
  for (const char* name : {"prediction1.txt", "prediction2.txt"}) {
    const std::string text = ReadTextFile(alone / name);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 30000);
  }
  for (const int cpus : {2, 3, 0}) {
    // A machine of fewer CPUs runs the counts it has (and all of them, 0).
    if (cpus > UsableCpuCount()) continue;
    SCOPED_TRACE(cpus);
    ProcessLimits limits;
    limits.cpus = cpus;
    ASSERT_EQ(RunProgram(kProgram, {dir_ / "network.json", dir_.path()}, "", "", limits).status, 0);
    for (const char* name : {"prediction1.txt", "prediction2.txt"})
      EXPECT_EQ(ReadFile(alone / name), ReadFile(dir_ / name));
  }
}

// The forward pass as the formulas tell it, row by row in plain loops.
std::vector<double> PlainForwardPass(const NetworkShape& shape, const std::vector<double>& parameters,
                                     const std::vector<double>& in, std::size_t rows) {
  const std::size_t I = static_cast<std::size_t>(shape.inputs), H = static_cast<std::size_t>(shape.hidden),
                    O = static_cast<std::size_t>(shape.outputs);
  const double* const w1 = parameters.data();
  const double* const b1 = w1 + I * H;
  const double* const w2 = b1 + H;
  const double* const b2 = w2 + H * O;
  std::vector<double> a1(H), a2(rows * O);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t h = 0; h < H; ++h) {
      double z = 0.0;
      for (std::size_t i = 0; i < I; ++i) z = z + in[r * I + i] * w1[i * H + h];
      a1[h] = sigmoid(b1[h] + z);
    }
    for (std::size_t o = 0; o < O; ++o) {
      double z = 0.0;
      for (std::size_t h = 0; h < H; ++h) z = z + a1[h] * w2[h * O + o];
      a2[r * O + o] = sigmoid(b2[o] + z);
    }
  }
  return a2;
}

// Every thread count gives the bits of the formulas, for the usual shape and
// for networks so wide that their hidden units go in slices, of equal widths
// and not; the rows end in a short block.
TEST(ForwardPass, TheFormulasBitsAtEveryThreadCountAndWidth) {
  struct Case {
    NetworkShape shape;
    std::size_t rows;
  };
  const Case cases[] = {{{3, 50, 2}, 21000}, {{3, 600, 2}, 1000}, {{4, 257, 3}, 1100}, {{1, 1, 1}, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape.inputs << "-" << c.shape.hidden << "-" << c.shape.outputs);
    std::vector<double> parameters(c.shape.size());
    for (std::size_t k = 0; k < parameters.size(); ++k) parameters[k] = static_cast<double>(k * 37 % 101) / 50.0 - 1.0;
    std::vector<double> in(c.rows * static_cast<std::size_t>(c.shape.inputs));
    for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<double>(k * 53 % 97) / 96.0;
    const std::vector<double> expected = PlainForwardPass(c.shape, parameters, in, c.rows);
    for (const int threads : {1, 2, 5, 16}) {
      SCOPED_TRACE(threads);
      std::vector<double> a2(expected.size(), -1.0);
      ForwardPass(c.shape, parameters, in.data(), c.rows, a2.data(), threads);
      for (std::size_t k = 0; k < a2.size(); ++k) ASSERT_EQ(a2[k], expected[k]) << "at " << k;
    }
  }
}

}  // namespace
