// SplitMix64 (Steele, Lea and Flood, 2014): the one source of seeded
// numbers, of the random start and of the import's shuffle. A 64-bit state
// that advances by a fixed odd constant, and a mix of it as each value;
// every operation is on unsigned 64-bit integers, so the values are the same
// on every platform.
#pragma once

#include <cstdint>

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
