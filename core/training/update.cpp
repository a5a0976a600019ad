/*
 * Moves a network's parameter block against its gradient block, one matrix or bias vector at a
 * time. Apply picks the rule: the normalised one works from the current gradients alone, while
 * Rprop also reads and rewrites per-element history held in the object. Under Rprop, one object
 * must therefore serve successive iterations of the same network, with fresh gradients before each
 * call.
 */
#include "update.h"

#include <algorithm>

#include "layers.h"

namespace {

void NormalisedUpdate(double* P, const double* G, std::size_t n, double mu, double d) {
  const double m = MaxMagnitude(G, n);
  if (m == 0.0) return;
  // With mu 0.5, d 10 and gradients 2 and -4, m is 4 and the elements move by -0.025 and +0.05.
  // Regrouping the factors could change the rounding.
  for (std::size_t k = 0; k < n; ++k) P[k] = P[k] - (((mu * G[k]) / m) / d);
}

void RpropUpdate(double* P, const double* G, std::size_t n, double* steps, double* previous) {
  for (std::size_t k = 0; k < n; ++k) {
    double g = G[k];
    const double before = previous[k];
    if ((before > 0.0 && g > 0.0) || (before < 0.0 && g < 0.0)) {
      steps[k] = std::min(steps[k] * ParameterUpdate::kIncrease, ParameterUpdate::kLargestStep);
    } else if ((before > 0.0 && g < 0.0) || (before < 0.0 && g > 0.0)) {
      steps[k] = std::max(steps[k] * ParameterUpdate::kDecrease, ParameterUpdate::kSmallestStep);
      // The zero is also stored as history, so the next call matches neither branch and moves by
      // the reduced step unchanged: 0.1 halves to 0.05, waits, then moves 0.05.
      g = 0.0;
    }
    if (g > 0.0)
      P[k] = P[k] - steps[k];
    else if (g < 0.0)
      P[k] = P[k] + steps[k];
    previous[k] = g;
  }
}

}  // namespace

ParameterUpdate::ParameterUpdate(StepRule rule, const NetworkShape& shape, double mu, double weightStepDivisor,
                                 double biasStepDivisor)
    : rule_(rule), mu_(mu), weightStepDivisor_(weightStepDivisor), biasStepDivisor_(biasStepDivisor) {
  // The normalised rule leaves both vectors empty, so Apply must return before taking views of
  // them.
  if (rule_ == StepRule::Rprop) {
    steps_.assign(shape.size(), kStartingStep);
    previous_.assign(shape.size(), 0.0);
  }
}

void ParameterUpdate::Apply(Network& network) {
  const NetworkShape& s = network.shape;
  const ParameterViews p = network.params(), g = network.grads();
  if (rule_ == StepRule::Normalised) {
    NormalisedUpdate(p.w2, g.w2, s.w2Size(), mu_, weightStepDivisor_);
    NormalisedUpdate(p.b1, g.b1, s.b1Size(), mu_, biasStepDivisor_);
    NormalisedUpdate(p.w1, g.w1, s.w1Size(), mu_, weightStepDivisor_);
    NormalisedUpdate(p.b2, g.b2, s.b2Size(), mu_, biasStepDivisor_);
    return;
  }
  // These views point into the members, so what RpropUpdate writes lasts until the next call.
  const ParameterViews d = ViewsOf(s, steps_.data()), before = ViewsOf(s, previous_.data());
  RpropUpdate(p.w2, g.w2, s.w2Size(), d.w2, before.w2);
  RpropUpdate(p.b1, g.b1, s.b1Size(), d.b1, before.b1);
  RpropUpdate(p.w1, g.w1, s.w1Size(), d.w1, before.w1);
  RpropUpdate(p.b2, g.b2, s.b2Size(), d.b2, before.b2);
}
