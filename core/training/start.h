// Where the training starts: the diagonal start of network.h, or weights
// drawn at random from a seed, which gives every hidden unit weights of its
// own, so that no two of them learn the same thing.
#pragma once

#include <cstdint>

#include "configuration.h"
#include "network.h"

// SplitMix64 (Steele, Lea and Flood, 2014): a 64-bit state that advances by
// a fixed odd constant, and a mix of it as each value. Every operation is on
// unsigned 64-bit integers, so the values are the same on every platform.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ += 0x9e3779b97f4a7c15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// Glorot and Bengio's uniform start (2010): every weight of w1 and then of w2,
// in the order of the block, drawn from [-a, a] with a = sqrt(6 / (fan-in +
// fan-out)), I + H for w1 and H + O for w2. Each draw is u = (next >> 11) *
// 2^-53 and w = (2u - 1) * a, one rounding per operation. b1 and b2 are left
// as they are.
void DrawRandomWeights(Network& network, std::uint64_t seed);

// The starting network of a trainer: StartingNetwork's, with the weights
// drawn by DrawRandomWeights for StartRule::Random.
Network StartingNetwork(const NetworkShape& shape, double hiddenBiasStart, StartRule start, std::uint64_t seed);
