#include "matrix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "dataset.h"
#include "dispatch.h"
#include "error.h"
#include "exp.h"
#include "vectors.h"

Matrix ans = nullptr;

OwnedMatrix::OwnedMatrix(int rows, int columns, bool zero_filled) {
  if (rows < 0 || columns < 0) throw RunError("matrix shape is negative");
  const std::size_t r = static_cast<std::size_t>(rows);
  const std::size_t c = static_cast<std::size_t>(columns);
  if (c != 0 && r > std::numeric_limits<std::size_t>::max() / sizeof(double) / c)
    throw RunError("matrix is too large for the address space");
  const std::size_t elements = r * c;
  // A zero-filled block comes from calloc: a large one is fresh mapped memory
  // that the system zeroes page by page as it is first touched.
  block_ = static_cast<double*>(zero_filled ? std::calloc(elements == 0 ? 1 : elements, sizeof(double))
                                            : std::malloc((elements == 0 ? 1 : elements) * sizeof(double)));
  rows_ = static_cast<Matrix>(std::malloc((r == 0 ? 1 : r) * sizeof(double*)));
  if (block_ == nullptr || rows_ == nullptr) {
    Release();
    throw RunError("cannot allocate a matrix of " + std::to_string(rows) + " x " + std::to_string(columns) +
                   " doubles: out of memory");
  }
  for (std::size_t i = 0; i < r; ++i) rows_[i] = block_ + i * c;
}

OwnedMatrix::OwnedMatrix(OwnedMatrix&& other) noexcept
    : rows_(std::exchange(other.rows_, nullptr)), block_(std::exchange(other.block_, nullptr)) {}

OwnedMatrix& OwnedMatrix::operator=(OwnedMatrix&& other) noexcept {
  if (this != &other) {
    Release();
    rows_ = std::exchange(other.rows_, nullptr);
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

OwnedMatrix::~OwnedMatrix() { Release(); }

void OwnedMatrix::Release() noexcept {
  std::free(block_);
  std::free(rows_);
  block_ = nullptr;
  rows_ = nullptr;
}

OwnedMatrix CreateAns(int rows) {
  OwnedMatrix buffer(rows, rows, true);
  ans = buffer.get();
  return buffer;
}

double sigmoid(double x) {
  const double e = CorrectlyRoundedExp(-x);
  const double s = e + 1.0;
  return 1.0 / s;
}


namespace {

// Vectors per tile row for a tile of R rows: enough independent sums to hide
// the latency of an add, few enough to stay in the 16 vector registers.
template <int R>
constexpr int kTileVectors = R >= 3 ? 2 : 4;

// One tile of a product over the inner index j: rows [i, i + R) and columns
// [k, k + C lanes) of destination. Element (i, k) is a sum, in ascending j,
// of p[i][j] * q[j][k] from 0.0. All R x C vectors of sums take one step
// per j, so their add chains overlap.
template <int R, int C, class V>
[[gnu::always_inline]] inline void ProductTile(Matrix p, Matrix q, int i, int k, int inner, Matrix destination) {
  constexpr int L = kLanes<V>;
  V sum[R][C] = {};
  const double* row[R];
  for (int r = 0; r < R; ++r) row[r] = p[i + r];
  for (int j = 0; j < inner; ++j) {
    const double* qj = q[j] + k;
    double x[R];
    for (int r = 0; r < R; ++r) x[r] = row[r][j];
    for (int c = 0; c < C; ++c) {
      const V qv = Load<V>(qj + c * L);
      for (int r = 0; r < R; ++r) sum[r][c] = sum[r][c] + x[r] * qv;
    }
  }
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) Store(destination[i + r] + k + c * L, sum[r][c]);
}

// Tiles of R rows across all columns [0, columns) of destination: wide
// tiles first, then one vector, a half vector and a single lane for the rest.
template <int R, class V>
[[gnu::always_inline]] inline void ProductRows(Matrix p, Matrix q, int i, int inner, int columns,
                                               Matrix destination) {
  constexpr int L = kLanes<V>;
  constexpr int C = kTileVectors<R>;
  int k = 0;
  for (; k + C * L <= columns; k += C * L) ProductTile<R, C, V>(p, q, i, k, inner, destination);
  for (; k + L <= columns; k += L) ProductTile<R, 1, V>(p, q, i, k, inner, destination);
  if constexpr (L == 4)
    if (k + 2 <= columns) {
      ProductTile<R, 1, v2d>(p, q, i, k, inner, destination);
      k += 2;
    }
  if (k < columns) ProductTile<R, 1, double>(p, q, i, k, inner, destination);
}

// The whole rows x columns block of destination, four rows at a time.
template <class V>
[[gnu::always_inline]] inline void Product(Matrix p, Matrix q, int rows, int inner, int columns, Matrix destination) {
  if (columns <= 0) return;
  int i = 0;
  for (; i + 4 <= rows; i += 4) ProductRows<4, V>(p, q, i, inner, columns, destination);
  switch (rows - i) {
    case 3: ProductRows<3, V>(p, q, i, inner, columns, destination); break;
    case 2: ProductRows<2, V>(p, q, i, inner, columns, destination); break;
    case 1: ProductRows<1, V>(p, q, i, inner, columns, destination); break;
    default: break;
  }
}

// The same templates compiled for the baseline's 16-byte vectors and, on
// x86, for AVX2's 32-byte ones.
void MultiplyBaseline(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q, Matrix destination) {
  Product<v2d>(p, q, Rows_p, Columns_p, Columns_q, destination);
}

#if NETTRAIN_X86
[[NETTRAIN_TARGET_AVX2]] void MultiplyAvx2(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q,
                                           Matrix destination) {
  Product<v4d>(p, q, Rows_p, Columns_p, Columns_q, destination);
}

bool RunAvx2() { return ActiveVectorLevel() == VectorLevel::Avx2; }
#endif

}  // namespace

Matrix MatrixMultiply(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q, Matrix destination) {
#if NETTRAIN_X86
  if (RunAvx2()) {
    MultiplyAvx2(p, q, Rows_p, Columns_p, Columns_q, destination);
    return destination;
  }
#endif
  MultiplyBaseline(p, q, Rows_p, Columns_p, Columns_q, destination);
  return destination;
}

Matrix MatrixTranspose(Matrix p, int Rows_p, int Columns_p) {
  // Square tiles, so that the rows of ans being written stay in the cache
  // while the tile's rows of p are read.
  constexpr int T = 16;
  for (int i0 = 0; i0 < Rows_p; i0 += T)
    for (int j0 = 0; j0 < Columns_p; j0 += T) {
      const int i1 = i0 + T < Rows_p ? i0 + T : Rows_p;
      const int j1 = j0 + T < Columns_p ? j0 + T : Columns_p;
      for (int i = i0; i < i1; ++i)
        for (int j = j0; j < j1; ++j) ans[j][i] = p[i][j];
    }
  return ans;
}

double MaxMatrix(Matrix p, int Rows_p, int Columns_p) {
  double m = 0.0;
  for (int i = 0; i < Rows_p; ++i) {
    for (int j = 0; j < Columns_p; ++j) {
      const double a = std::fabs(p[i][j]);
      if (a > m) m = a;
    }
  }
  return m;
}

DataSet CopyDataSet() {
  DataSet data{OwnedMatrix(RowsInput, ColumnsInput), OwnedMatrix(RowsOutput, ColumnsOutput)};
  for (int r = 0; r < RowsInput; ++r)
    for (int c = 0; c < ColumnsInput; ++c) data.in[r][c] = Input[r][c];
  for (int r = 0; r < RowsOutput; ++r)
    for (int c = 0; c < ColumnsOutput; ++c) data.out[r][c] = Output[r][c];
  return data;
}
