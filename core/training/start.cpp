/*
 * Builds a trainer's starting network, replacing the diagonal weights with seeded uniform draws
 * when the start rule asks for it.
 */
#include "start.h"

#include <cmath>
#include <cstddef>

namespace {

void Draw(SplitMix64& numbers, double* weights, std::size_t count, int fans) {
  // std::sqrt is correctly rounded wherever IEEE 754 holds, as here.
  const double a = std::sqrt(6.0 / static_cast<double>(fans));
  for (std::size_t k = 0; k < count; ++k) {
    // The top 53 bits fit a double exactly, so u lies in [0, 1) and the weight in [-a, a).
    const double u = static_cast<double>(numbers.Next() >> 11) * 0x1p-53;
    weights[k] = (2.0 * u - 1.0) * a;
  }
}

}  // namespace

void DrawRandomWeights(Network& network, std::uint64_t seed) {
  const NetworkShape& s = network.shape;
  const ParameterViews p = network.params();
  // Both matrices draw from one sequence, so swapping them changes every seed's network.
  SplitMix64 numbers(seed);
  Draw(numbers, p.w1, s.w1Size(), s.inputs + s.hidden);
  Draw(numbers, p.w2, s.w2Size(), s.hidden + s.outputs);
}

Network StartingNetwork(const NetworkShape& shape, double hiddenBiasStart, StartRule start, std::uint64_t seed) {
  Network network = StartingNetwork(shape, hiddenBiasStart);
  if (start == StartRule::Random) DrawRandomWeights(network, seed);
  return network;
}
