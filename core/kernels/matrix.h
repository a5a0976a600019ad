// Row matrices and the kernels of the trainer.
//
// A Matrix is an array of row pointers; it records no shape, so every kernel
// takes the shape from its caller. Kernels never allocate and never own.
#pragma once

#include <cfloat>
#include <cstddef>

// Every result is defined as a sequence of operations each rounded to double;
// wider intermediates (x87) would give other results, silently: in the exp,
// for one, the table index and the reduced argument would come from
// different values of the same t. Every build of the core compiles this.
static_assert(FLT_EVAL_METHOD == 0,
              "floating-point expressions must be evaluated in their own type (FLT_EVAL_METHOD == 0); on 32-bit "
              "x86 build with -msse2 -mfpmath=sse instead of the x87 unit");

using Matrix = double**;

// Owner of one Matrix: the row-pointer array and the rows it points to.
// The rows lie one after another in a single block, so a Matrix costs two
// allocations whatever its shape, and row r starts r * columns doubles after
// row 0.
class OwnedMatrix {
 public:
  OwnedMatrix() = default;
  // Throws RunError when the storage cannot be obtained. The elements hold no
  // defined value until written, except when zero-filled is set: then they all
  // read 0.0, and the memory behind rows nobody writes need not be resident.
  OwnedMatrix(int rows, int columns, bool zero_filled = false);
  OwnedMatrix(const OwnedMatrix&) = delete;
  OwnedMatrix& operator=(const OwnedMatrix&) = delete;
  OwnedMatrix(OwnedMatrix&& other) noexcept;
  OwnedMatrix& operator=(OwnedMatrix&& other) noexcept;
  ~OwnedMatrix();

  Matrix get() const { return rows_; }
  operator Matrix() const { return rows_; }
  double* operator[](int r) const { return rows_[r]; }

 private:
  void Release() noexcept;

  Matrix rows_ = nullptr;
  double* block_ = nullptr;
};

// The program-wide transpose buffer, created by main before the training.
extern Matrix ans;

// Creates ans with rows x rows elements, all 0.0, and points ans at it.
OwnedMatrix CreateAns(int rows);

// 1 / (1 + e^-x): negate, exp, add 1.0, divide, with the correctly rounded
// exp of exp.h, so that the result is the same on every machine.
double sigmoid(double x);

// destination = p . q for p of Rows_p x Columns_p and q of Columns_p x Columns_q.
// Each element is a sum from 0.0 in ascending inner index of separately rounded
// products. destination must be neither p nor q. Returns destination.
Matrix MatrixMultiply(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q, Matrix destination);

// Writes the transpose of p (Rows_p x Columns_p) into the top-left
// Columns_p x Rows_p block of ans and returns ans. p must not be ans.
Matrix MatrixTranspose(Matrix p, int Rows_p, int Columns_p);

// The largest absolute element of p; 0.0 when none exceeds 0.0, NaNs skipped.
double MaxMatrix(Matrix p, int Rows_p, int Columns_p);

// The data set as row matrices: in is RowsInput x ColumnsInput, out is
// RowsOutput x ColumnsOutput.
struct DataSet {
  OwnedMatrix in;
  OwnedMatrix out;
};
DataSet CopyDataSet();
