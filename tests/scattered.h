// Matrices for the kernels' guards: rows scattered out of order inside a
// frame of sentinels, and values whose sums round differently in any other
// order than the one the kernels must keep.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "row_matrices.h"

// A matrix whose rows lie scattered and out of order in memory, inside a
// frame of sentinel elements, so that a kernel that assumes rows one after
// another, or writes outside its block, shows.
class Scattered {
 public:
  static constexpr double kSentinel = -12345.678;

  Scattered(int rows, int columns) : rows_(static_cast<std::size_t>(rows > 0 ? rows : 1)) {
    // Each row is its own block of columns + 2 margins + a distance; the row
    // pointers run backwards through the storage.
    const std::size_t stride = static_cast<std::size_t>(columns) + 9;
    storage_.assign(stride * rows_.size() + 8, kSentinel);
    for (std::size_t r = 0; r < rows_.size(); ++r) rows_[r] = &storage_[stride * (rows_.size() - 1 - r) + 4];
  }

  Matrix get() { return rows_.data(); }
  double* operator[](int r) { return rows_[static_cast<std::size_t>(r)]; }

  // Whether every element outside the rows x columns block is still the sentinel.
  bool FrameIntact(int rows, int columns) const {
    std::size_t inside = 0;
    for (double v : storage_) inside += v != kSentinel;
    std::size_t touched = 0;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) touched += rows_[static_cast<std::size_t>(r)][c] != kSentinel;
    return inside == touched;
  }

 private:
  std::vector<double*> rows_;
  std::vector<double> storage_;
};

// Values of both signs over forty binary orders of magnitude with full
// mantissas: long sums of them cancel and round differently in every order.
class Values {
 public:
  explicit Values(std::uint64_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    const double mantissa = 1.0 + static_cast<double>(state_ >> 12) / 4503599627370496.0;
    const int exponent = static_cast<int>((state_ >> 4) % 41) - 20;
    return (state_ & 1 ? -1.0 : 1.0) * std::ldexp(mantissa, exponent);
  }
  void Fill(Scattered& m, int rows, int columns) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) m[r][c] = Next();
  }

 private:
  std::uint64_t state_;
};
