// The default settings that CMake generates from its one table: every field
// of both trainers in its place, and the built-in sizes taken from them.
#include "configuration.h"

#include <gtest/gtest.h>

namespace {

// The values that the reference results were made with, field by field.
TEST(DefaultSettings, AreTheReferenceValuesOfEachTrainer) {
  struct Case {
    const char* program;
    BuildSettings generated;
    BuildSettings expected;
  };
  const Case cases[] = {
      {"nettrain",
       nettrain::kDefaultSettings,
       {11383, 3, 2, 50, 100, 0.5, -10.0, 100.0, 50.0, 0.0, StartRule::Diagonal, 1, StepRule::Normalised}},
      {"nettrain_fixed",
       nettrain_fixed::kDefaultSettings,
       {11383, 3, 2, 50, 1000, 0.5, -1.0, 5.0, 1.0, 1.0, StartRule::Diagonal, 1, StepRule::Normalised}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(c.generated.samples, c.expected.samples);
    EXPECT_EQ(c.generated.inputs, c.expected.inputs);
    EXPECT_EQ(c.generated.outputs, c.expected.outputs);
    EXPECT_EQ(c.generated.hiddenUnits, c.expected.hiddenUnits);
    EXPECT_EQ(c.generated.iterations, c.expected.iterations);
    EXPECT_EQ(c.generated.mu, c.expected.mu);
    EXPECT_EQ(c.generated.errorScale, c.expected.errorScale);
    EXPECT_EQ(c.generated.weightStepDivisor, c.expected.weightStepDivisor);
    EXPECT_EQ(c.generated.biasStepDivisor, c.expected.biasStepDivisor);
    EXPECT_EQ(c.generated.hiddenBiasStart, c.expected.hiddenBiasStart);
    EXPECT_EQ(c.generated.start, c.expected.start);
    EXPECT_EQ(c.generated.seed, c.expected.seed);
    EXPECT_EQ(c.generated.step, c.expected.step);
  }
  EXPECT_EQ(RowsInput, 11383);
  EXPECT_EQ(RowsOutput, 11383);
  EXPECT_EQ(RowsCapacity, 11383);
  EXPECT_EQ(ColumnsInput, 3);
  EXPECT_EQ(ColumnsOutput, 2);
  EXPECT_EQ(neuronHiddenLayer, 50);
  EXPECT_EQ(mu, 0.5);
}

}  // namespace
