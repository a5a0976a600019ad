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

#include "dispatch.h"
#include "matrix.h"

namespace {

// A matrix whose rows lie scattered and out of order in memory, inside a
// frame of sentinel elements, so that a kernel that assumes rows one after
// another, or writes outside its block, shows.
class Scattered {
 public:
  static constexpr double kSentinel = -12345.678;

  Scattered(int rows, int columns) : columns_(columns), rows_(static_cast<std::size_t>(rows > 0 ? rows : 1)) {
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
  int columns_;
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

// Both instruction sets the kernels choose between; the second one is what
// the processor offers, which may be SSE2 again.
const bool kHoldToBaseline[] = {true, false};

struct HoldGuard {
  explicit HoldGuard(bool hold) { HoldToBaseline(hold); }
  ~HoldGuard() { HoldToBaseline(false); }
};

struct Shape {
  int rows, inner, columns;
};

// Odd sizes, single rows and columns, sizes one off the vector widths and
// tile sizes, the trainer's own shapes, and empty ones.
const Shape kShapes[] = {
    {1, 1, 1},   {1, 1, 2},  {2, 1, 1},  {1, 7, 1},   {3, 5, 3},   {4, 3, 4},  {5, 2, 5},   {7, 9, 7},
    {9, 4, 17},  {6, 3, 50}, {13, 50, 2}, {11, 2, 50}, {50, 37, 2}, {3, 41, 50}, {8, 16, 8}, {17, 1, 33},
    {2, 301, 3}, {5, 64, 9}, {0, 3, 4},  {4, 0, 5},   {4, 3, 0},   {0, 0, 0},
};

// The sum, from 0.0 in ascending j, of separately rounded products.
double PlainDot(Scattered& p, Scattered& q, int i, int k, int inner) {
  double sum = 0.0;
  for (int j = 0; j < inner; ++j) {
    const double product = p[i][j] * q[j][k];
    sum = sum + product;
  }
  return sum;
}

// The same sum in descending j: if it never differs, the data cannot tell
// one order from another.
double ReversedDot(Scattered& p, Scattered& q, int i, int k, int inner) {
  double sum = 0.0;
  for (int j = inner - 1; j >= 0; --j) sum = sum + p[i][j] * q[j][k];
  return sum;
}

TEST(KernelGuard, MatrixMultiplyMatchesThePlainTripleLoop) {
  for (bool hold : kHoldToBaseline) {
    HoldGuard guard(hold);
    int orderSensitive = 0;
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.inner) + "x" + std::to_string(s.columns) +
                   (hold ? " baseline" : " widest"));
      Values values(static_cast<std::uint64_t>(s.rows * 1000 + s.inner * 10 + s.columns));
      Scattered p(s.rows, s.inner), q(s.inner, s.columns), d(s.rows, s.columns);
      values.Fill(p, s.rows, s.inner);
      values.Fill(q, s.inner, s.columns);
      ASSERT_EQ(MatrixMultiply(p.get(), q.get(), s.rows, s.inner, s.columns, d.get()), d.get());
      for (int i = 0; i < s.rows; ++i)
        for (int k = 0; k < s.columns; ++k) {
          const double expected = PlainDot(p, q, i, k, s.inner);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(d[i][k]), std::bit_cast<std::uint64_t>(expected))
              << i << "," << k << ": " << d[i][k] << " instead of " << expected;
          orderSensitive += expected != ReversedDot(p, q, i, k, s.inner);
        }
      EXPECT_TRUE(d.FrameIntact(s.rows, s.columns));
    }
    EXPECT_GT(orderSensitive, 100);
  }
}

TEST(KernelGuard, MatrixMultiplyStartsEverySumFromPositiveZero) {
  // A sum of one product -0.0 is 0.0 + -0.0, which is +0.0.
  for (bool hold : kHoldToBaseline) {
    HoldGuard guard(hold);
    for (const int columns : {1, 2, 3, 4, 5, 8, 9, 50}) {
      Scattered p(5, 1), q(1, columns), d(5, columns);
      for (int i = 0; i < 5; ++i) p[i][0] = -1.0;
      for (int k = 0; k < columns; ++k) q[0][k] = 0.0;
      MatrixMultiply(p.get(), q.get(), 5, 1, columns, d.get());
      for (int i = 0; i < 5; ++i)
        for (int k = 0; k < columns; ++k) ASSERT_FALSE(std::signbit(d[i][k])) << columns << " " << i << "," << k;
    }
  }
}

// The running sums over rows [0, rows) of p[r][a] * q[r][b], the way
// AccumulateTransposedProduct continues them.
double PlainTransposedDot(Scattered& p, Scattered& q, int a, int b, int rows, double start) {
  double sum = start;
  for (int r = 0; r < rows; ++r) {
    const double product = p[r][a] * q[r][b];
    sum = sum + product;
  }
  return sum;
}

TEST(KernelGuard, AccumulateTransposedProductMatchesThePlainLoopBlockByBlock) {
  // Shapes as (rows of p and q, columns of p, columns of q): narrow and wide
  // q, which the kernel lays out differently.
  for (bool hold : kHoldToBaseline) {
    HoldGuard guard(hold);
    for (const Shape& s : kShapes) {
      const int rows = s.inner * 7 + s.rows, columnsP = s.rows, columnsQ = s.columns;
      SCOPED_TRACE(std::to_string(rows) + " rows of " + std::to_string(columnsP) + " and " +
                   std::to_string(columnsQ) + (hold ? " baseline" : " widest"));
      Values values(static_cast<std::uint64_t>(rows + 77 * columnsP + 5 * columnsQ));
      Scattered p(rows, columnsP), q(rows, columnsQ), sums(columnsP, columnsQ);
      values.Fill(p, rows, columnsP);
      values.Fill(q, rows, columnsQ);
      values.Fill(sums, columnsP, columnsQ);  // continued from wherever they stand
      std::vector<double> start;
      for (int a = 0; a < columnsP; ++a)
        for (int b = 0; b < columnsQ; ++b) start.push_back(sums[a][b]);
      // Uneven blocks, one of them empty, fed in row order.
      std::vector<double*> pRows, qRows;
      for (int r = 0; r < rows; ++r) {
        pRows.push_back(p[r]);
        qRows.push_back(q[r]);
      }
      for (int first = 0, size = 0; first < rows; first += size, size = size * 2 + 1) {
        const int n = std::min(size, rows - first);
        AccumulateTransposedProduct(pRows.data() + first, qRows.data() + first, n, columnsP, columnsQ, sums.get());
      }
      for (int a = 0; a < columnsP; ++a)
        for (int b = 0; b < columnsQ; ++b) {
          const double expected = PlainTransposedDot(p, q, a, b, rows, start[static_cast<std::size_t>(a * columnsQ + b)]);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(sums[a][b]), std::bit_cast<std::uint64_t>(expected)) << a << "," << b;
        }
      EXPECT_TRUE(sums.FrameIntact(columnsP, columnsQ));
    }
  }
}

TEST(KernelGuard, AccumulateTransposedProductFromZeroIsTheProductOfTheTranspose) {
  // What the training step relies on: the sums over all rows, from 0.0, are
  // MatrixMultiply(MatrixTranspose(p), q).
  const OwnedMatrix buffer = CreateAns(64);
  for (bool hold : kHoldToBaseline) {
    HoldGuard guard(hold);
    for (const Shape& s : {Shape{64, 50, 2}, Shape{61, 3, 50}, Shape{33, 7, 7}}) {
      Values values(static_cast<std::uint64_t>(s.rows + s.inner + s.columns));
      Scattered p(s.rows, s.inner), q(s.rows, s.columns), sums(s.inner, s.columns), product(s.inner, s.columns);
      values.Fill(p, s.rows, s.inner);
      values.Fill(q, s.rows, s.columns);
      for (int a = 0; a < s.inner; ++a)
        for (int b = 0; b < s.columns; ++b) sums[a][b] = 0.0;
      AccumulateTransposedProduct(p.get(), q.get(), s.rows, s.inner, s.columns, sums.get());
      MatrixMultiply(MatrixTranspose(p.get(), s.rows, s.inner), q.get(), s.inner, s.rows, s.columns, product.get());
      for (int a = 0; a < s.inner; ++a)
        for (int b = 0; b < s.columns; ++b)
          ASSERT_EQ(std::bit_cast<std::uint64_t>(sums[a][b]), std::bit_cast<std::uint64_t>(product[a][b]))
              << s.rows << " " << s.inner << " " << s.columns << ": " << a << "," << b;
    }
  }
}

TEST(KernelGuard, AccumulateColumnSumsMatchesThePlainLoop) {
  for (bool hold : kHoldToBaseline) {
    HoldGuard guard(hold);
    for (const Shape& s : kShapes) {
      const int rows = s.rows * s.inner + 1, columns = s.columns + s.rows;
      SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) + (hold ? " baseline" : " widest"));
      Values values(static_cast<std::uint64_t>(rows * 31 + columns));
      Scattered m(rows, columns);
      values.Fill(m, rows, columns);
      std::vector<double> sums(static_cast<std::size_t>(columns) + 2, Scattered::kSentinel), expected;
      for (int c = 0; c < columns; ++c) sums[static_cast<std::size_t>(c) + 1] = values.Next();
      expected = sums;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) expected[static_cast<std::size_t>(c) + 1] += m[r][c];
      // In two blocks, the second one starting where the first stopped.
      std::vector<double*> rowPointers;
      for (int r = 0; r < rows; ++r) rowPointers.push_back(m[r]);
      AccumulateColumnSums(rowPointers.data(), rows / 3, columns, sums.data() + 1);
      AccumulateColumnSums(rowPointers.data() + rows / 3, rows - rows / 3, columns, sums.data() + 1);
      for (std::size_t c = 0; c < sums.size(); ++c)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(sums[c]), std::bit_cast<std::uint64_t>(expected[c])) << c;
    }
  }
}

TEST(KernelGuard, MatrixTransposeMatchesThePlainLoop) {
  const OwnedMatrix buffer = CreateAns(80);
  for (const Shape& s : kShapes) {
    const int rows = s.rows + s.inner, columns = s.columns + s.inner / 2;
    if (rows > 80 || columns > 80) continue;
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
    Values values(static_cast<std::uint64_t>(rows * 100 + columns));
    Scattered p(rows, columns);
    values.Fill(p, rows, columns);
    for (int r = 0; r < 80; ++r)
      for (int c = 0; c < 80; ++c) ans[r][c] = Scattered::kSentinel;
    ASSERT_EQ(MatrixTranspose(p.get(), rows, columns), ans);
    for (int r = 0; r < 80; ++r)
      for (int c = 0; c < 80; ++c) {
        const double expected = (r < columns && c < rows) ? p[c][r] : Scattered::kSentinel;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(ans[r][c]), std::bit_cast<std::uint64_t>(expected)) << r << "," << c;
      }
  }
}

TEST(KernelGuard, SigmoidArrayIsSigmoidOfEveryElementInPlaceOrNot) {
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

}  // namespace
