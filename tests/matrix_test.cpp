#include "exp.h"
#include "layers.h"
#include "row_matrices.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "scattered.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes the values row by row, so values needs at least rows * columns elements: in a 2x3 matrix,
// element [1][0] is values[3]. With no rows or no columns nothing is read.
OwnedMatrix MakeMatrix(int rows, int columns, const std::vector<double>& values) {
  OwnedMatrix m(rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) m[r][c] = values[static_cast<std::size_t>(r * columns + c)];
  return m;
}

struct Shape {
  int rows, inner, columns;
};

// Odd sizes, single rows and columns, sizes one off the vector widths and
// tile sizes, the trainer's own shapes, and empty ones.
const Shape kShapes[] = {
    {1, 1, 1},   {1, 1, 2},  {2, 1, 1},   {1, 7, 1},   {3, 5, 3},   {4, 3, 4},   {5, 2, 5},  {7, 9, 7},
    {9, 4, 17},  {6, 3, 50}, {13, 50, 2}, {11, 2, 50}, {50, 37, 2}, {3, 41, 50}, {8, 16, 8}, {17, 1, 33},
    {2, 301, 3}, {5, 64, 9}, {0, 3, 4},   {4, 0, 5},   {4, 3, 0},   {0, 0, 0},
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

TEST(Sigmoid, SaturatesAndPassesNaN) {
  EXPECT_EQ(sigmoid(0.0), 0.5);
  // 1 - sigmoid(40) is about 4e-18, far below the spacing of doubles near 1, and e^-800 is below
  // the smallest positive double, so both results are exact.
  EXPECT_EQ(sigmoid(40.0), 1.0);
  EXPECT_EQ(sigmoid(-800.0), 0.0);
  EXPECT_TRUE(std::isnan(sigmoid(kNaN)));
}

TEST(MatrixMultiply, SmallProductIntoDestination) {
  const OwnedMatrix p = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  const OwnedMatrix q = MakeMatrix(3, 2, {7, 8, 9, 10, 11, 12});
  // Larger than the 2x2 product, so the -1 frame shows a write outside it. The first element is
  // 1*7 + 2*9 + 3*11 = 58.
  const OwnedMatrix d = MakeMatrix(3, 3, std::vector<double>(9, -1.0));
  EXPECT_EQ(MatrixMultiply(p, q, 2, 3, 2, d), d.get());
  const double expected[3][3] = {{58, 64, -1}, {139, 154, -1}, {-1, -1, -1}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d[r][c], expected[r][c]) << r << "," << c;
}

TEST(MatrixMultiply, DegenerateShapes) {
  const OwnedMatrix p = MakeMatrix(2, 2, {1, 2, 3, 4});
  const OwnedMatrix q = MakeMatrix(2, 2, {5, 6, 7, 8});
  struct Case {
    int rows, inner, columns;
    double corner;  // what destination[0][0] holds afterwards
  };
  for (const Case& c :
       {Case{2, 0, 2, 0.0}, Case{2, -1, 2, 0.0}, Case{0, 2, 2, -1.0}, Case{2, 2, 0, -1.0}, Case{-3, 2, 2, -1.0}}) {
    const OwnedMatrix d = MakeMatrix(2, 2, {-1, -1, -1, -1});
    MatrixMultiply(p, q, c.rows, c.inner, c.columns, d);
    EXPECT_EQ(d[0][0], c.corner) << c.rows << " " << c.inner << " " << c.columns;
    EXPECT_EQ(d[1][1], c.corner);
  }
}

TEST(MatrixMultiply, AddsProductsInAscendingOrderWithoutFusing) {
  // 1e16 + 1 - 1e16 is 0 in double arithmetic, and 1 in any other order.
  const OwnedMatrix p = MakeMatrix(1, 3, {1e16, 1, -1e16});
  const OwnedMatrix q = MakeMatrix(3, 1, {1, 1, 1});
  const OwnedMatrix d(1, 1);
  MatrixMultiply(p, q, 1, 3, 1, d);
  EXPECT_EQ(d[0][0], 0.0);
  // -(a*a) + a*a with the first product rounded: a fused multiply-add of the
  // second product would keep its low bits, 2^-60, instead of giving 0.
  const double a = 1.0 + 0x1p-30;
  const OwnedMatrix p2 = MakeMatrix(1, 2, {-(a * a), a});
  const OwnedMatrix q2 = MakeMatrix(2, 1, {1.0, a});
  MatrixMultiply(p2, q2, 1, 2, 1, d);
  EXPECT_EQ(d[0][0], 0.0);

  // Every sum starts from +0.0: a sum of one product -0.0 is 0.0 + -0.0,
  // which is +0.0, at every width of the tiles.
  for (const int columns : {1, 2, 3, 4, 5, 8, 9, 50}) {
    Scattered p3(5, 1), q3(1, columns), d3(5, columns);
    for (int i = 0; i < 5; ++i) p3[i][0] = -1.0;
    for (int k = 0; k < columns; ++k) q3[0][k] = 0.0;
    MatrixMultiply(p3.get(), q3.get(), 5, 1, columns, d3.get());
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < columns; ++k) ASSERT_FALSE(std::signbit(d3[i][k])) << columns << " " << i << "," << k;
  }

  // The plain triple loop, bit for bit, on rows scattered out of order, on
  // shapes that leave every kind of tile and remainder, on data whose sums
  // differ in another order; nothing outside the product is written.
  int orderSensitive = 0;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.inner) + "x" + std::to_string(s.columns));
    Values values(static_cast<std::uint64_t>(s.rows * 1000 + s.inner * 10 + s.columns));
    Scattered ps(s.rows, s.inner), qs(s.inner, s.columns), ds(s.rows, s.columns);
    values.Fill(ps, s.rows, s.inner);
    values.Fill(qs, s.inner, s.columns);
    ASSERT_EQ(MatrixMultiply(ps.get(), qs.get(), s.rows, s.inner, s.columns, ds.get()), ds.get());
    for (int i = 0; i < s.rows; ++i)
      for (int k = 0; k < s.columns; ++k) {
        const double expected = PlainDot(ps, qs, i, k, s.inner);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(ds[i][k]), std::bit_cast<std::uint64_t>(expected))
            << i << "," << k << ": " << ds[i][k] << " instead of " << expected;
        orderSensitive += expected != ReversedDot(ps, qs, i, k, s.inner);
      }
    EXPECT_TRUE(ds.FrameIntact(s.rows, s.columns));
  }
  EXPECT_GT(orderSensitive, 100);
}

class TransposeTest : public ::testing::Test {
 protected:
  // A new buffer for each test, because the tests expect 0 wherever no transpose has written.
  void SetUp() override { buffer_ = CreateAns(60, 60); }
  OwnedMatrix buffer_;
};

TEST_F(TransposeTest, ColumnVectorLandsInRowZero) {
  const OwnedMatrix v = MakeMatrix(3, 1, {1.5, -2.5, 3.5});
  EXPECT_EQ(MatrixTranspose(v, 3, 1), ans);
  EXPECT_EQ(ans[0][0], 1.5);
  EXPECT_EQ(ans[0][1], -2.5);
  EXPECT_EQ(ans[0][2], 3.5);
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 60; ++c)
      if (r != 0 || c > 2) {
        ASSERT_EQ(ans[r][c], 0.0) << r << "," << c;
      }
}

TEST_F(TransposeTest, LaterTransposeOverwritesOnlyItsCorner) {
  OwnedMatrix big(50, 4);
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 4; ++c) big[r][c] = 100.0 * r + c;
  const OwnedMatrix small = MakeMatrix(2, 3, {-1, -2, -3, -4, -5, -6});
  MatrixTranspose(big, 50, 4);
  MatrixTranspose(small, 2, 3);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 50; ++c) {
      // ans[0][1] is small[1][0], -4, while ans[3][0] lies below the 3x2 corner and keeps
      // big[0][3], 3.
      const double expected = (r < 3 && c < 2) ? small[c][r] : big[c][r];
      ASSERT_EQ(ans[r][c], expected) << r << "," << c;
    }
  EXPECT_EQ(ans[4][0], 0.0);
}

// Every shape, from rows scattered out of order: the transpose lands in the
// corner of ans and every other element keeps what it held.
TEST(MatrixTranspose, EveryShapeFromScatteredRowsOverwritesOnlyItsCorner) {
  const OwnedMatrix buffer = CreateAns(80, 80);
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

TEST(MaxMatrix, LargestMagnitudeSkippingNaN) {
  struct Case {
    int rows, columns;
    std::vector<double> values;
    double expected;
  };
  const Case cases[] = {
      {2, 2, {-3, 2, 1, -0.5}, 3.0},
      {2, 2, {0, -0.0, 0, 0}, 0.0},
      {1, 2, {kNaN, -2}, 2.0},
      {1, 2, {kNaN, kNaN}, 0.0},
      {1, 3, {1, -kInf, 2}, kInf},
      {0, 2, {}, 0.0},
      {2, 0, {}, 0.0},
  };
  for (const Case& c : cases) {
    const OwnedMatrix m = MakeMatrix(c.rows, c.columns, c.values);
    const double got = MaxMatrix(m, c.rows, c.columns);
    EXPECT_EQ(got, c.expected);
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(got));
  }
  const OwnedMatrix m = MakeMatrix(1, 2, {5, 6});
  EXPECT_EQ(MaxMatrix(m, -1, 2), 0.0);
}

}  // namespace
