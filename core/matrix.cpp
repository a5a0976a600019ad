#include "matrix.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "error.h"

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
  const double e = std::exp(-x);
  const double s = e + 1.0;
  return 1.0 / s;
}

Matrix MatrixMultiply(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q, Matrix destination) {
  for (int i = 0; i < Rows_p; ++i) {
    for (int k = 0; k < Columns_q; ++k) {
      double sum = 0.0;
      for (int j = 0; j < Columns_p; ++j) {
        const double product = p[i][j] * q[j][k];
        sum = sum + product;
      }
      destination[i][k] = sum;
    }
  }
  return destination;
}

Matrix MatrixTranspose(Matrix p, int Rows_p, int Columns_p) {
  for (int i = 0; i < Rows_p; ++i)
    for (int j = 0; j < Columns_p; ++j) ans[j][i] = p[i][j];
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
