#include "start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dataset.h"
#include "plain_reference.h"
#include "support.h"
#include "training.h"

namespace {

TEST(SplitMix64, GivesItsPublishedFirstValues) {
  // The first outputs of the well-known test sequences for seeds 1234567
  // and 0.
  SplitMix64 numbers(1234567);
  EXPECT_EQ(numbers.Next(), 6457827717110365317u);
  EXPECT_EQ(numbers.Next(), 3203168211198807973u);
  SplitMix64 zero(0);
  EXPECT_EQ(zero.Next(), 0xe220a8397b1dcdafu);
  // From Python's integers, mod 2^64: the state wraps on the first step.
  EXPECT_EQ(SplitMix64(18446744073709551615u).Next(), 16490336266968443936u);
}

TEST(RandomStart, DrawsEveryWeightWithinItsLayersBoundAndLeavesTheBiases) {
  const NetworkShape shape{3, 50, 2};
  const Network network = StartingNetwork(shape, 1.0, StartRule::Random, 1);
  const double a1 = std::sqrt(6.0 / 53), a2 = std::sqrt(6.0 / 52);
  const std::size_t w1 = shape.w1Size(), b1 = w1 + shape.b1Size(), w2 = b1 + shape.w2Size();
  double largest1 = 0, largest2 = 0;
  for (std::size_t k = 0; k < network.parameters.size(); ++k) {
    const double p = network.parameters[k];
    if (k < w1)
      largest1 = std::max(largest1, std::fabs(p));
    else if (k < b1)
      EXPECT_EQ(p, 1.0) << k;
    else if (k < w2)
      largest2 = std::max(largest2, std::fabs(p));
    else
      EXPECT_EQ(p, 0.0) << k;
  }
  // Within the bound, and spread out to near it.
  EXPECT_LE(largest1, a1);
  EXPECT_GT(largest1, 0.9 * a1);
  EXPECT_LE(largest2, a2);
  EXPECT_GT(largest2, 0.9 * a2);
  // Another seed, other weights; the same seed, the same bits.
  EXPECT_NE(StartingNetwork(shape, 1.0, StartRule::Random, 2).parameters, network.parameters);
  EXPECT_EQ(StartingNetwork(shape, 1.0, StartRule::Random, 1).parameters, network.parameters);
  EXPECT_EQ(StartingNetwork(shape, 1.0, StartRule::Diagonal, 1).parameters, StartingNetwork(shape, 1.0).parameters);
}

// How many hidden units hold weights (w1 column, b1, w2 row) of their own.
std::size_t DistinctHiddenUnits(Network& network) {
  const NetworkShape& s = network.shape;
  const ParameterViews p = network.params();
  std::set<std::vector<double>> units;
  for (int h = 0; h < s.hidden; ++h) {
    std::vector<double> unit;
    for (int i = 0; i < s.inputs; ++i) unit.push_back(p.w1[static_cast<std::size_t>(i) * s.hidden + h]);
    unit.push_back(p.b1[h]);
    for (int o = 0; o < s.outputs; ++o) unit.push_back(p.w2[static_cast<std::size_t>(h) * s.outputs + o]);
    units.insert(unit);
  }
  return units.size();
}

TEST(RandomStart, KeepsTheHiddenUnitsPairwiseDistinctThroughTraining) {
  // From the diagonal start, every unit from max(I, O) on starts with no
  // weight in or out, gets the gradient of its neighbours and stays their
  // copy: I = 3 and O = 2 leave 4 distinct units of 50, under either update.
  const Row row{1000, 3, 2, 50, 30, 0.5, -10, 100, 50, 0.0};
  ScratchDirectory dir;
  WriteDataSet(row, dir.path());
  LoadDataSet(dir.path() + "/", {row.samples, row.inputs, row.outputs}, "start_test");
  const NetworkShape shape{row.inputs, row.hidden, row.outputs};
  struct Case {
    StartRule start;
    StepRule step;
    std::size_t distinct;
  };
  for (const Case& c :
       {Case{StartRule::Diagonal, StepRule::Normalised, 4}, Case{StartRule::Diagonal, StepRule::Rprop, 4},
        Case{StartRule::Random, StepRule::Normalised, 50}, Case{StartRule::Random, StepRule::Rprop, 50}}) {
    SCOPED_TRACE(std::string(c.start == StartRule::Random ? "random" : "diagonal") + " start, " +
                 (c.step == StepRule::Rprop ? "rprop" : "normalised"));
    TrainingSettings settings{row.hidden,          row.iterations, row.mu, row.errorScale, row.weightStepDivisor,
                              row.biasStepDivisor, false,          {}};
    settings.step = c.step;
    Network network = StartingNetwork(shape, row.hiddenBiasStart, c.start, 1);
    EXPECT_EQ(DistinctHiddenUnits(network), c.start == StartRule::Random ? 50u : 4u);
    TrainingStep step({Input.data(), Output.data(), row.samples}, shape, settings, 3);
    for (int n = 0; n < row.iterations; ++n) step.Iterate(network);
    step.Finish();
    EXPECT_EQ(DistinctHiddenUnits(network), c.distinct);
  }
}

}  // namespace
