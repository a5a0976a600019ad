#include "matrix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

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
// of P(i, j) * q[j][k], where P(i, j) is p[i][j], or p[j][i] when Transposed.
// The sums start from 0.0, or from destination's values when Continue. All
// R x C vectors of sums take one step per j, so their add chains overlap.
template <bool Transposed, bool Continue, int R, int C, class V>
[[gnu::always_inline]] inline void ProductTile(Matrix p, Matrix q, int i, int k, int inner, Matrix destination) {
  constexpr int L = kLanes<V>;
  V sum[R][C] = {};
  if constexpr (Continue)
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < C; ++c) sum[r][c] = Load<V>(destination[i + r] + k + c * L);
  const double* row[R];
  if constexpr (!Transposed)
    for (int r = 0; r < R; ++r) row[r] = p[i + r];
  for (int j = 0; j < inner; ++j) {
    const double* qj = q[j] + k;
    double x[R];
    for (int r = 0; r < R; ++r) x[r] = Transposed ? p[j][i + r] : row[r][j];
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
template <bool Transposed, bool Continue, int R, class V>
[[gnu::always_inline]] inline void ProductRows(Matrix p, Matrix q, int i, int inner, int columns,
                                               Matrix destination) {
  constexpr int L = kLanes<V>;
  constexpr int C = kTileVectors<R>;
  int k = 0;
  for (; k + C * L <= columns; k += C * L) ProductTile<Transposed, Continue, R, C, V>(p, q, i, k, inner, destination);
  for (; k + L <= columns; k += L) ProductTile<Transposed, Continue, R, 1, V>(p, q, i, k, inner, destination);
  if constexpr (L == 4)
    if (k + 2 <= columns) {
      ProductTile<Transposed, Continue, R, 1, v2d>(p, q, i, k, inner, destination);
      k += 2;
    }
  if (k < columns) ProductTile<Transposed, Continue, R, 1, double>(p, q, i, k, inner, destination);
}

// The whole rows x columns block of destination, four rows at a time.
template <bool Transposed, bool Continue, class V>
[[gnu::always_inline]] inline void Product(Matrix p, Matrix q, int rows, int inner, int columns, Matrix destination) {
  if (columns <= 0) return;
  int i = 0;
  for (; i + 4 <= rows; i += 4) ProductRows<Transposed, Continue, 4, V>(p, q, i, inner, columns, destination);
  switch (rows - i) {
    case 3: ProductRows<Transposed, Continue, 3, V>(p, q, i, inner, columns, destination); break;
    case 2: ProductRows<Transposed, Continue, 2, V>(p, q, i, inner, columns, destination); break;
    case 1: ProductRows<Transposed, Continue, 1, V>(p, q, i, inner, columns, destination); break;
    default: break;
  }
}

// sums[a][b] continued over rows [0, rows) for a in [a0, a0 + C lanes) and b
// in [b0, b0 + B), with the lanes along a: for a q too narrow to fill a vector
// along b. The sums lie down a column of sums, so they are gathered into the
// vectors before and scattered back after.
template <int C, int B, class V>
[[gnu::always_inline]] inline void SumsDownTile(Matrix p, Matrix q, int rows, int a0, int b0, Matrix sums) {
  constexpr int L = kLanes<V>;
  double lanes[B][C * L];
  for (int b = 0; b < B; ++b)
    for (int a = 0; a < C * L; ++a) lanes[b][a] = sums[a0 + a][b0 + b];
  V sum[B][C];
  for (int b = 0; b < B; ++b)
    for (int c = 0; c < C; ++c) sum[b][c] = Load<V>(&lanes[b][c * L]);
  for (int r = 0; r < rows; ++r) {
    V pv[C];
    for (int c = 0; c < C; ++c) pv[c] = Load<V>(p[r] + a0 + c * L);
    for (int b = 0; b < B; ++b) {
      const double y = q[r][b0 + b];
      for (int c = 0; c < C; ++c) sum[b][c] = sum[b][c] + pv[c] * y;
    }
  }
  for (int b = 0; b < B; ++b)
    for (int c = 0; c < C; ++c) Store(&lanes[b][c * L], sum[b][c]);
  for (int b = 0; b < B; ++b)
    for (int a = 0; a < C * L; ++a) sums[a0 + a][b0 + b] = lanes[b][a];
}

template <int B, class V>
[[gnu::always_inline]] inline void SumsDownColumns(Matrix p, Matrix q, int rows, int Columns_p, int b0, Matrix sums) {
  constexpr int L = kLanes<V>;
  int a = 0;
  for (; a + 4 * L <= Columns_p; a += 4 * L) SumsDownTile<4, B, V>(p, q, rows, a, b0, sums);
  for (; a + L <= Columns_p; a += L) SumsDownTile<1, B, V>(p, q, rows, a, b0, sums);
  if constexpr (L == 4)
    if (a + 2 <= Columns_p) {
      SumsDownTile<1, B, v2d>(p, q, rows, a, b0, sums);
      a += 2;
    }
  if (a < Columns_p) SumsDownTile<1, B, double>(p, q, rows, a, b0, sums);
}

template <class V>
[[gnu::always_inline]] inline void TransposedSums(Matrix p, Matrix q, int rows, int Columns_p, int Columns_q,
                                                  Matrix sums) {
  if (Columns_q >= Columns_p) {
    Product<true, true, V>(p, q, Columns_p, rows, Columns_q, sums);
    return;
  }
  int b = 0;
  for (; b + 2 <= Columns_q; b += 2) SumsDownColumns<2, V>(p, q, rows, Columns_p, b, sums);
  if (b < Columns_q) SumsDownColumns<1, V>(p, q, rows, Columns_p, b, sums);
}

// Columns [c0, c0 + C lanes) of the column sums, held in registers while the
// rows go by: the C add chains run side by side.
template <int C, class V>
[[gnu::always_inline]] inline void ColumnSumsTile(Matrix m, int rows, int c0, double* sums) {
  constexpr int L = kLanes<V>;
  V sum[C];
  for (int c = 0; c < C; ++c) sum[c] = Load<V>(sums + c0 + c * L);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < C; ++c) sum[c] = sum[c] + Load<V>(m[r] + c0 + c * L);
  for (int c = 0; c < C; ++c) Store(sums + c0 + c * L, sum[c]);
}

template <class V>
[[gnu::always_inline]] inline void ColumnSums(Matrix m, int rows, int columns, double* sums) {
  constexpr int L = kLanes<V>;
  int c = 0;
  for (; c + 6 * L <= columns; c += 6 * L) ColumnSumsTile<6, V>(m, rows, c, sums);
  // The whole vectors left go in one tile, not one chain after another.
  switch ((columns - c) / L) {
    case 5: ColumnSumsTile<5, V>(m, rows, c, sums); break;
    case 4: ColumnSumsTile<4, V>(m, rows, c, sums); break;
    case 3: ColumnSumsTile<3, V>(m, rows, c, sums); break;
    case 2: ColumnSumsTile<2, V>(m, rows, c, sums); break;
    case 1: ColumnSumsTile<1, V>(m, rows, c, sums); break;
    default: break;
  }
  c += (columns - c) / L * L;
  if constexpr (L == 4)
    if (c + 2 <= columns) {
      ColumnSumsTile<1, v2d>(m, rows, c, sums);
      c += 2;
    }
  if (c < columns) ColumnSumsTile<1, double>(m, rows, c, sums);
}

// The same templates compiled for the baseline's 16-byte vectors and, on
// x86, for AVX2's 32-byte ones.
void MultiplyBaseline(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q, Matrix destination) {
  Product<false, false, v2d>(p, q, Rows_p, Columns_p, Columns_q, destination);
}
void TransposedSumsBaseline(Matrix p, Matrix q, int rows, int Columns_p, int Columns_q, Matrix sums) {
  TransposedSums<v2d>(p, q, rows, Columns_p, Columns_q, sums);
}
void ColumnSumsBaseline(Matrix m, int rows, int columns, double* sums) { ColumnSums<v2d>(m, rows, columns, sums); }

#if NETTRAIN_X86
[[NETTRAIN_TARGET_AVX2]] void MultiplyAvx2(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q,
                                           Matrix destination) {
  Product<false, false, v4d>(p, q, Rows_p, Columns_p, Columns_q, destination);
}
[[NETTRAIN_TARGET_AVX2]] void TransposedSumsAvx2(Matrix p, Matrix q, int rows, int Columns_p, int Columns_q,
                                                 Matrix sums) {
  TransposedSums<v4d>(p, q, rows, Columns_p, Columns_q, sums);
}
[[NETTRAIN_TARGET_AVX2]] void ColumnSumsAvx2(Matrix m, int rows, int columns, double* sums) {
  ColumnSums<v4d>(m, rows, columns, sums);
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

void AccumulateTransposedProduct(Matrix p, Matrix q, int rows, int Columns_p, int Columns_q, Matrix sums) {
  if (rows <= 0) return;
#if NETTRAIN_X86
  if (RunAvx2()) return TransposedSumsAvx2(p, q, rows, Columns_p, Columns_q, sums);
#endif
  TransposedSumsBaseline(p, q, rows, Columns_p, Columns_q, sums);
}

void AccumulateColumnSums(Matrix m, int rows, int columns, double* sums) {
  if (rows <= 0 || columns <= 0) return;
#if NETTRAIN_X86
  if (RunAvx2()) return ColumnSumsAvx2(m, rows, columns, sums);
#endif
  ColumnSumsBaseline(m, rows, columns, sums);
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
