#include "exp.h"
#include "layers.h"
#include "row_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

OwnedMatrix MakeMatrix(int rows, int columns, const std::vector<double>& values) {
  OwnedMatrix m(rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) m[r][c] = values[static_cast<std::size_t>(r * columns + c)];
  return m;
}

TEST(Sigmoid, SaturatesAndPassesNaN) {
  EXPECT_EQ(sigmoid(0.0), 0.5);
  EXPECT_EQ(sigmoid(40.0), 1.0);
  EXPECT_EQ(sigmoid(-800.0), 0.0);
  EXPECT_TRUE(std::isnan(sigmoid(kNaN)));
}

TEST(MatrixMultiply, SmallProductIntoDestination) {
  const OwnedMatrix p = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  const OwnedMatrix q = MakeMatrix(3, 2, {7, 8, 9, 10, 11, 12});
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
}

class TransposeTest : public ::testing::Test {
 protected:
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
      const double expected = (r < 3 && c < 2) ? small[c][r] : big[c][r];
      ASSERT_EQ(ans[r][c], expected) << r << "," << c;
    }
  EXPECT_EQ(ans[4][0], 0.0);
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
    EXPECT_FALSE(std::signbit(got));
  }
  const OwnedMatrix m = MakeMatrix(1, 2, {5, 6});
  EXPECT_EQ(MaxMatrix(m, -1, 2), 0.0);
}

}  // namespace
