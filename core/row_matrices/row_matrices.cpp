/*
 * Stores matrices as row pointers into one contiguous block and moves a run's data and parameters
 * between that form and a Network's flat arrays. Starting parameters go from StartingNetwork
 * through CreateParameters and FromNetwork into fresh matrices; ToNetwork is the way back.
 * CreateAns has to run before MatrixTranspose, which writes into the shared ans, and the owner it
 * returns must outlive each use of ans.
 */
#include "row_matrices.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "error.h"
#include "layers.h"

Matrix ans = nullptr;

OwnedMatrix::OwnedMatrix(int rows, int columns, bool zero_filled) {
  if (rows < 0 || columns < 0) throw RunError("matrix shape is negative");
  const std::size_t r = static_cast<std::size_t>(rows);
  const std::size_t c = static_cast<std::size_t>(columns);
  // Dividing keeps the test itself from wrapping. With a 32-bit size_t and 65536 columns the limit
  // is 8191 rows; 8192 would need 2^32 bytes, which wraps to 0.
  if (c != 0 && r > std::numeric_limits<std::size_t>::max() / sizeof(double) / c)
    throw RunError("matrix is too large for the address space");
  // Empty shapes still ask for one element, because an allocation of zero bytes may return null,
  // which would pass for a failure below.
  const std::size_t elements = r * c;
  // A zero-filled block comes from calloc: a large one is fresh mapped memory
  // that the system zeroes page by page as it is first touched.
  block_ = static_cast<double*>(zero_filled ? std::calloc(elements == 0 ? 1 : elements, sizeof(double))
                                            : std::malloc((elements == 0 ? 1 : elements) * sizeof(double)));
  rows_ = static_cast<Matrix>(std::malloc((r == 0 ? 1 : r) * sizeof(double*)));
  if (block_ == nullptr || rows_ == nullptr) {
    // The destructor does not run when a constructor throws, so whichever of the two allocations
    // succeeded is freed here.
    Release();
    throw RunError("cannot allocate a matrix of " + std::to_string(rows) + " x " + std::to_string(columns) +
                   " doubles: out of memory");
  }
  // A matrix of no rows still holds one row pointer, which points into its block.
  rows_[0] = block_;
  for (std::size_t i = 0; i < r; ++i) rows_[i] = block_ + i * c;
}

// Only the two pointers change hands. The heap storage stays where it is, so a Matrix taken
// earlier, as CreateAns does for ans, remains valid after the move.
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

// With 3 inputs, 50 hidden units, 2 outputs and 20 samples this gives 50 rows and 50 columns: the
// transpose of w2 is 2 x 50, so samples alone would be too narrow.
AnsShape AnsShapeFor(const NetworkShape& shape, int samples) {
  return {std::max({shape.inputs, shape.hidden, shape.outputs}), std::max(samples, shape.hidden)};
}

OwnedMatrix CreateAns(int rows, int columns) {
  OwnedMatrix buffer(rows, columns, true);
  ans = buffer.get();
  return buffer;
}

Matrix MatrixMultiply(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q, Matrix destination) {
  for (int i = 0; i < Rows_p; ++i)
    for (int k = 0; k < Columns_q; ++k) {
      double sum = 0.0;
      for (int j = 0; j < Columns_p; ++j) sum = sum + p[i][j] * q[j][k];
      destination[i][k] = sum;
    }
  return destination;
}

// Each call overwrites the last result, so use it before transposing again. Nothing checks that
// ans has Columns_p rows and Rows_p columns.
Matrix MatrixTranspose(Matrix p, int Rows_p, int Columns_p) {
  for (int i = 0; i < Rows_p; ++i)
    for (int j = 0; j < Columns_p; ++j) ans[j][i] = p[i][j];
  return ans;
}

double MaxMatrix(Matrix p, int Rows_p, int Columns_p) {
  double m = 0.0;
  for (int i = 0; i < Rows_p; ++i) {
    const double row = MaxMagnitude(p[i], Columns_p < 0 ? 0 : static_cast<std::size_t>(Columns_p));
    if (row > m) m = row;
  }
  return m;
}

DataSet CopyDataSet() {
  DataSet data{OwnedMatrix(Input.rows, Input.columns), OwnedMatrix(Output.rows, Output.columns)};
  for (int r = 0; r < Input.rows; ++r)
    for (int c = 0; c < Input.columns; ++c) data.in[r][c] = Input[r][c];
  for (int r = 0; r < Output.rows; ++r)
    for (int c = 0; c < Output.columns; ++c) data.out[r][c] = Output[r][c];
  return data;
}

namespace {

// The rows x columns elements of m into the row-major block at to, or back.
void Flatten(Matrix m, int rows, int columns, double* to) {
  // The row number is widened before the multiplication, since rows times columns can exceed what
  // an int holds.
  for (int r = 0; r < rows; ++r) std::copy_n(m[r], columns, to + static_cast<std::ptrdiff_t>(r) * columns);
}
void Unflatten(const double* from, int rows, int columns, Matrix m) {
  for (int r = 0; r < rows; ++r) std::copy_n(from + static_cast<std::ptrdiff_t>(r) * columns, columns, m[r]);
}

}  // namespace

// The result points into m or into copy, so it lasts only as long as they do. With no rows m[0] is
// still read, which the constructor's spare row pointer allows.
const double* InOneBlock(Matrix m, int rows, int width, std::vector<double>& copy) {
  bool together = true;
  for (int r = 1; r < rows && together; ++r) together = m[r] == m[0] + static_cast<std::ptrdiff_t>(r) * width;
  if (together) return m[0];
  copy.resize(static_cast<std::size_t>(rows) * width);
  Flatten(m, rows, width, copy.data());
  return copy.data();
}

void ToNetwork(Matrix w1, Matrix w2, Matrix b1, Matrix b2, Network& network) {
  const NetworkShape& s = network.shape;
  const ParameterViews v = network.params();
  Flatten(w1, s.inputs, s.hidden, v.w1);
  Flatten(w2, s.hidden, s.outputs, v.w2);
  Flatten(b1, s.hidden, 1, v.b1);
  Flatten(b2, s.outputs, 1, v.b2);
}
void FromNetwork(Network& network, Matrix w1, Matrix w2, Matrix b1, Matrix b2) {
  const NetworkShape& s = network.shape;
  const ParameterViews v = network.params();
  Unflatten(v.w1, s.inputs, s.hidden, w1);
  Unflatten(v.w2, s.hidden, s.outputs, w2);
  Unflatten(v.b1, s.hidden, 1, b1);
  Unflatten(v.b2, s.outputs, 1, b2);
}

Parameters CreateParameters(Network& network) {
  const NetworkShape& shape = network.shape;
  Parameters rows{shape, OwnedMatrix(shape.inputs, shape.hidden), OwnedMatrix(shape.hidden, shape.outputs),
                  OwnedMatrix(shape.hidden, 1), OwnedMatrix(shape.outputs, 1)};
  // The new matrices hold no defined values until this call fills every element.
  FromNetwork(network, rows.w1, rows.w2, rows.b1, rows.b2);
  return rows;
}

Parameters CreateStartingParameters(const NetworkShape& shape, double hiddenBias) {
  Network start = StartingNetwork(shape, hiddenBias);
  return CreateParameters(start);
}
