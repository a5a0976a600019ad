// The vector kernels against the plain loops they stand for, bit for bit, on
// shapes that leave every kind of tile and remainder, and on data whose sums
// come out differently in any other order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "at_each_level.h"
#include "dataset.h"
#include "exp.h"
#include "layers.h"
#include "row_matrices.h"
#include "scattered.h"

namespace {

// The passes and the sigmoid run at every vector level.
class LayerGuard : public AtEachLevel<> {};

TEST_P(LayerGuard, SigmoidArrayIsSigmoidOfEveryElementInPlaceOrNot) {
  Values values(99);
  for (const int n : {0, 1, 2, 3, 5, 50, 101}) {
    std::vector<double> x(static_cast<std::size_t>(n) + 1, Scattered::kSentinel), y(x.size(), Scattered::kSentinel);
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = values.Next() * 1e-3 * (i % 7);
    const std::vector<double> original = x;
    SigmoidArray(x.data(), y.data(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(y[static_cast<std::size_t>(i)]),
                std::bit_cast<std::uint64_t>(sigmoid(original[static_cast<std::size_t>(i)])));
    EXPECT_EQ(y.back(), Scattered::kSentinel);
    EXPECT_EQ(x, original);
    SigmoidArray(x.data(), x.data(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(x[static_cast<std::size_t>(i)]),
                std::bit_cast<std::uint64_t>(y[static_cast<std::size_t>(i)]));
    EXPECT_EQ(x.back(), Scattered::kSentinel);
  }
}

// The passes of the training step over a block of samples and a slice of the
// hidden units (layers.h), against the formulas they stand for written as
// plain loops. Widths leave every kind of tile and remainder, and 200 slices
// wider than the runs of hidden units that the output sums take at once; the
// row counts every tile of the output sums, and 55, the sample's last block,
// all of them one after another.
constexpr int kI = ColumnsInput, kO = ColumnsOutput;
const int kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 50, 200};
const int kRows[] = {1, 2, 3, 7, 8, 13, 55, 64};

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// n values, with sentinels behind them to show a write past the end.
struct Array {
  explicit Array(int n, double fill = Scattered::kSentinel) : n(n), v(static_cast<std::size_t>(n) + 4, fill) {
    for (std::size_t k = static_cast<std::size_t>(n); k < v.size(); ++k) v[k] = Scattered::kSentinel;
  }
  void Fill(Values& values, double scale = 1.0) {
    for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = values.Next() * scale;
  }
  double& operator[](int k) { return v[static_cast<std::size_t>(k)]; }
  double* data() { return v.data(); }
  bool TailIntact() const {
    return std::all_of(v.begin() + n, v.end(), [](double x) { return x == Scattered::kSentinel; });
  }
  int n;
  std::vector<double> v;
};

TEST_P(LayerGuard, HiddenActivationsAreTheSigmoidOfBiasPlusTheInputSums) {
  for (const int width : kWidths)
    for (const int rows : kRows) {
      SCOPED_TRACE(std::to_string(rows) + " rows, width " + std::to_string(width));
      Values values(static_cast<std::uint64_t>(rows * 100 + width));
      Array in(rows * kI), w1(kI * width), b1(width), a1(rows * width);
      in.Fill(values);
      w1.Fill(values);
      b1.Fill(values, 1e-3);
      HiddenActivations(in.data(), kI, rows, w1.data(), b1.data(), width, a1.data());
      for (int r = 0; r < rows; ++r)
        for (int h = 0; h < width; ++h) {
          double z = 0.0;
          for (int i = 0; i < kI; ++i) z = z + in[r * kI + i] * w1[i * width + h];
          ASSERT_EQ(Bits(a1[r * width + h]), Bits(sigmoid(b1[h] + z))) << r << "," << h;
        }
      EXPECT_TRUE(a1.TailIntact());
    }
}

TEST_P(LayerGuard, OutputSumsCarriedOnSliceAfterSliceAreTheWholeSums) {
  int orderSensitive = 0;
  for (const int width : kWidths)
    for (const int rows : kRows) {
      SCOPED_TRACE(std::to_string(rows) + " rows, width " + std::to_string(width));
      Values values(static_cast<std::uint64_t>(rows * 1000 + width));
      Array a1(rows * width), w2(width * kO), z2(rows * kO);
      a1.Fill(values);
      w2.Fill(values);
      // Up to three slices of uneven widths, each with its own rows of a1.
      const int cuts[] = {0, width / 3, width - width / 4, width};
      for (int c = 0; c < 3; ++c) {
        const int first = cuts[c], part = cuts[c + 1] - cuts[c];
        if (part == 0) continue;
        std::vector<double> slice;
        for (int r = 0; r < rows; ++r)
          for (int h = first; h < first + part; ++h) slice.push_back(a1[r * width + h]);
        ContinueOutputSums(slice.data(), rows, part, w2.data() + first * kO, kO, first == 0, z2.data());
      }
      for (int r = 0; r < rows; ++r)
        for (int o = 0; o < kO; ++o) {
          double sum = 0.0, reversed = 0.0;
          for (int h = 0; h < width; ++h) sum = sum + a1[r * width + h] * w2[h * kO + o];
          for (int h = width - 1; h >= 0; --h) reversed = reversed + a1[r * width + h] * w2[h * kO + o];
          ASSERT_EQ(Bits(z2[r * kO + o]), Bits(sum)) << r << "," << o;
          orderSensitive += sum != reversed;
        }
      EXPECT_TRUE(z2.TailIntact());
    }
  EXPECT_GT(orderSensitive, 100);
}

TEST_P(LayerGuard, OutputLayerGivesOutputsErrorsAndCarriesTheirSumsOn) {
  for (const int rows : kRows) {
    Values values(static_cast<std::uint64_t>(rows));
    Array z2(rows * kO), out(rows * kO), a2(rows * kO), delta2(rows * kO), b2(kO), sums(kO);
    z2.Fill(values, 1e-3);
    out.Fill(values);
    b2.Fill(values, 1e-3);
    sums.Fill(values);
    const std::vector<double> start(sums.v);
    for (const double errorScale : {-10.0, -1.0}) {
      OutputLayer(z2.data(), out.data(), rows, kO, b2.data(), errorScale, a2.data(), delta2.data(), sums.data());
      std::vector<double> expected(start);
      for (int r = 0; r < rows; ++r)
        for (int o = 0; o < kO; ++o) {
          const double y = sigmoid(b2[o] + z2[r * kO + o]);
          const double d = ((1 - y) * y) * (errorScale * (out[r * kO + o] - y));
          ASSERT_EQ(Bits(a2[r * kO + o]), Bits(y));
          ASSERT_EQ(Bits(delta2[r * kO + o]), Bits(d));
          expected[static_cast<std::size_t>(o)] = expected[static_cast<std::size_t>(o)] + d;
        }
      for (int o = 0; o < kO; ++o) ASSERT_EQ(Bits(sums[o]), Bits(expected[static_cast<std::size_t>(o)])) << rows;
      EXPECT_TRUE(a2.TailIntact() && delta2.TailIntact() && sums.TailIntact());
      sums.v = start;
    }
  }
}

// The gradient sums of a slice as AccumulateHiddenGradients carries them on.
struct HiddenSums {
  HiddenSums(int width, Values& values) : w2(width * kO), w1(kI * width), b1(width) {
    w2.Fill(values);
    w1.Fill(values);
    b1.Fill(values);
  }
  Array w2, w1, b1;
};

void PlainHiddenGradients(Array& in, Array& a1, Array& delta2, int rows, int width, Array& w2, HiddenSums& sums) {
  for (int h = 0; h < width; ++h)
    for (int r = 0; r < rows; ++r) {
      const double a = a1[r * width + h];
      double e = 0.0;
      for (int o = 0; o < kO; ++o) e = e + delta2[r * kO + o] * w2[h * kO + o];
      for (int o = 0; o < kO; ++o) sums.w2[h * kO + o] = sums.w2[h * kO + o] + a * delta2[r * kO + o];
      const double delta1 = ((1 - a) * a) * e;
      for (int i = 0; i < kI; ++i) sums.w1[i * width + h] = sums.w1[i * width + h] + in[r * kI + i] * delta1;
      sums.b1[h] = sums.b1[h] + delta1;
    }
}

void ExpectSameSums(HiddenSums& got, HiddenSums& expected) {
  for (auto [g, e] : {std::pair{&got.w2, &expected.w2}, {&got.w1, &expected.w1}, {&got.b1, &expected.b1}}) {
    for (int k = 0; k < g->n; ++k) ASSERT_EQ(Bits((*g)[k]), Bits((*e)[k])) << k << ": " << (*g)[k] << " " << (*e)[k];
    EXPECT_TRUE(g->TailIntact());
  }
}

TEST_P(LayerGuard, HiddenGradientsMatchThePlainLoopsBlockByBlock) {
  for (const int width : kWidths)
    for (const int rows : kRows) {
      SCOPED_TRACE(std::to_string(rows) + " rows, width " + std::to_string(width));
      Values values(static_cast<std::uint64_t>(rows * 7 + width * 3));
      const int all = rows * 3 + 1;
      Array in(all * kI), a1(all * width), delta2(all * kO), w2(kO * width);
      in.Fill(values);
      delta2.Fill(values);
      w2.Fill(values);
      for (int k = 0; k < all * width; ++k) a1[k] = std::ldexp(std::fabs(values.Next()), -21);
      HiddenSums got(width, values), expected = got;
      // In two blocks, the second one starting where the first stopped.
      AccumulateHiddenGradients(in.data(), kI, a1.data(), delta2.data(), kO, rows, width, w2.data(), got.w2.data(),
                                got.w1.data(), got.b1.data());
      AccumulateHiddenGradients(in.data() + rows * kI, kI, a1.data() + rows * width, delta2.data() + rows * kO, kO,
                                all - rows, width, w2.data(), got.w2.data(), got.w1.data(), got.b1.data());
      PlainHiddenGradients(in, a1, delta2, all, width, w2, expected);
      ExpectSameSums(got, expected);
    }
}

TEST_P(LayerGuard, HiddenErrorSumStartsFromPositiveZero) {
  // e = (0.0 + -0.0) + -0.0 is +0.0, and so is the hidden error; with an
  // input of -1 the product is -0.0, which leaves a sum standing at -0.0 as
  // it is. Without the 0.0 the hidden error would be -0.0, and the sum +0.0.
  for (const int width : kWidths) {
    Values values(static_cast<std::uint64_t>(width));
    Array in(kI, -1.0), a1(width, 0.5), delta2(kO, 1.0), w2(kO * width, -0.0);
    HiddenSums got(width, values);
    for (Array* sums : {&got.w2, &got.w1, &got.b1})
      for (int k = 0; k < sums->n; ++k) (*sums)[k] = -0.0;
    AccumulateHiddenGradients(in.data(), kI, a1.data(), delta2.data(), kO, 1, width, w2.data(), got.w2.data(),
                              got.w1.data(), got.b1.data());
    for (int h = 0; h < width; ++h) {
      for (int i = 0; i < kI; ++i) ASSERT_TRUE(std::signbit(got.w1[i * width + h])) << width << " " << i << "," << h;
      ASSERT_FALSE(std::signbit(got.b1[h])) << width << " " << h;
    }
  }
}

NETTRAIN_AT_EACH_LEVEL(LayerGuard);

}  // namespace
