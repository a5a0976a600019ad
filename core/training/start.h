// Where the training starts: the diagonal start of network.h, or weights
// drawn at random from a seed, which gives every hidden unit weights of its
// own, so that no two of them learn the same thing.
#pragma once

#include <cstdint>

#include "configuration.h"
#include "network.h"
#include "splitmix64.h"

// Glorot and Bengio's uniform start (2010): every weight of w1 and then of w2,
// in the order of the block, drawn from [-a, a] with a = sqrt(6 / (fan-in +
// fan-out)), I + H for w1 and H + O for w2. Each draw is u = (next >> 11) *
// 2^-53 and w = (2u - 1) * a, one rounding per operation. b1 and b2 are left
// as they are.
void DrawRandomWeights(Network& network, std::uint64_t seed);

// The starting network of a trainer: StartingNetwork's, with the weights
// drawn by DrawRandomWeights for StartRule::Random.
Network StartingNetwork(const NetworkShape& shape, double hiddenBiasStart, StartRule start, std::uint64_t seed);
