#include "update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// iRprop- on one element, iteration by iteration: each case is a run of
// gradients and where the element stands after each update.
TEST(RpropUpdate, MovesEachElementByItsOwnStepSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> gradients;
    std::vector<double> positions;  // from 0
  };
  const double up1 = 0.1 * 1.2, up2 = up1 * 1.2;
  const Case cases[] = {
      {"one sign grows the step", {2, 1e-300, 7}, {-0.1, -0.1 - up1, (-0.1 - up1) - up2}},
      {"the negative sign moves up", {-3, -3}, {0.1, 0.1 + up1}},
      {"a turn halves the step and holds the element; the next move is from no sign",
       {1, -1, -1, -1},
       {-0.1, -0.1, -0.1 + 0.05, (-0.1 + 0.05) + 0.05 * 1.2}},
      {"a zero gradient holds the element and keeps the step", {1, 0, 1, 1}, {-0.1, -0.1, -0.2, -0.2 - up1}},
      {"a NaN has no sign", {1, nan, 1, -1}, {-0.1, -0.1, -0.2, -0.2}},
      {"an infinity has one", {-INFINITY, -1}, {0.1, 0.1 + up1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Network network({1, 1, 1});
    ParameterUpdate update(StepRule::Rprop, network.shape, 0.5, 100, 50);
    for (std::size_t n = 0; n < c.gradients.size(); ++n) {
      // The same gradient for w1, b1, w2 and b2: each moves alike.
      network.gradients.assign(4, c.gradients[n]);
      update.Apply(network);
      for (std::size_t k = 0; k < 4; ++k) ASSERT_EQ(network.parameters[k], c.positions[n]) << n << " " << k;
    }
  }
}

TEST(RpropUpdate, StepSizeStopsAtFifty) {
  Network network({1, 1, 1});
  ParameterUpdate update(StepRule::Rprop, network.shape, 0.5, 100, 50);
  double step = 0.1, position = 0;
  for (int n = 0; n < 60; ++n) {
    network.gradients.assign(4, -1.0);
    update.Apply(network);
    position = position + step;
    step = std::min(step * 1.2, 50.0);
  }
  EXPECT_EQ(network.parameters[0], position);
  // The last moves were of 50 each.
  network.gradients.assign(4, -1.0);
  update.Apply(network);
  EXPECT_EQ(network.parameters[0], position + 50);
}

TEST(RpropUpdate, ElementsKeepStepSizesOfTheirOwn) {
  // w1 of 2 x 2: one element turns, the others do not; only its step halves.
  Network network({2, 2, 1});
  ParameterUpdate update(StepRule::Rprop, network.shape, 0.5, 100, 50);
  const ParameterViews p = network.params(), g = network.grads();
  for (const double sign : {1.0, -1.0, 1.0}) {
    for (int k = 0; k < 4; ++k) g.w1[k] = k == 2 ? sign : 1.0;
    update.Apply(network);
  }
  EXPECT_EQ(p.w1[0], ((-0.1) - 0.1 * 1.2) - (0.1 * 1.2) * 1.2);
  // Down 0.1, held at the turn (step 0.05), then down 0.05 from no sign.
  EXPECT_EQ(p.w1[2], -0.1 - 0.05);
  EXPECT_EQ(p.b1[0], 0.0);
}

}  // namespace
