// The update that ends every iteration: the parameters moved by their
// gradients, by one of the rules of StepRule.
#pragma once

#include <cstddef>
#include <vector>

#include "configuration.h"
#include "network.h"

// Normalised: P = P - ((mu * G) / m) / d over each matrix, with m the largest
// gradient magnitude in it and d its divisor, so that the element of the
// largest gradient moves by mu / d. A gradient without a non-zero element
// leaves its matrix as it is: dividing by its m of 0 would turn it into NaN.
//
// Rprop: iRprop- (Igel and Huesken, 2000). Every element keeps a step size
// D, from 0.1, and the gradient g' it counted last time, from 0. When g' and
// this gradient g have one sign (both > 0 or both < 0), D = min(D * 1.2, 50);
// when their signs are opposite, D = max(D * 0.5, 0) and g counts as 0.
// Then the element moves by D against the sign of g (P - D for g > 0, P + D
// for g < 0; not at all for 0 or NaN, which has no sign), and g, as it
// counts, becomes g'. mu and the divisors play no part in it.
//
// Both move w2, b1, w1 and b2 in that order; each element's new value
// depends on its own gradient alone (and for rprop on its own history), so
// the order changes no bit.
class ParameterUpdate {
 public:
  ParameterUpdate(StepRule rule, const NetworkShape& shape, double mu, double weightStepDivisor,
                  double biasStepDivisor);

  // Moves the network's parameters by its gradients.
  void Apply(Network& network);

  // The constants of iRprop-, as FANN has them by default for the same rule.
  static constexpr double kStartingStep = 0.1;
  static constexpr double kIncrease = 1.2;
  static constexpr double kDecrease = 0.5;
  static constexpr double kLargestStep = 50.0;
  static constexpr double kSmallestStep = 0.0;

 private:
  StepRule rule_;
  double mu_, weightStepDivisor_, biasStepDivisor_;
  // Rprop's step sizes and last counted gradients, in the layout of the
  // parameter block.
  std::vector<double> steps_, previous_;
};
