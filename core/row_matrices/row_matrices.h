// The row matrices of the trainers' road, fenced in here.
//
// The trainers' road is told in row matrices: a data set copied from the
// column arrays into row matrices (CopyDataSet), a program-wide transpose
// buffer (ans), the kernels MatrixMultiply and MatrixTranspose, and a
// Backpropagation (trainer/run.h) that takes the parameters and the data as
// row matrices. That road and its signatures stay, so that the program reads
// as it is told; the training itself runs on the flat network of network.h,
// which Backpropagation fills from the row matrices once before the first
// iteration and copies back once after the last. Nothing in the training
// step uses what this file declares: the kernels here are kept in their
// plain form, with their tests, and no vector code of their own.
#pragma once

#include <cstddef>
#include <vector>

#include "dataset.h"
#include "network.h"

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

// Creates ans with rows x columns elements, all 0.0, and points ans at it.
OwnedMatrix CreateAns(int rows, int columns);

// The shape of ans that holds every transpose of a training step: of a1
// (samples x H), w2 (H x O) and in (samples x I), so max(I, H, O) rows and
// max(samples, H) columns; linear in the samples.
struct AnsShape {
  int rows, columns;
};
AnsShape AnsShapeFor(const NetworkShape& shape, int samples);

// destination = p . q for p of Rows_p x Columns_p and q of Columns_p x Columns_q.
// Each element is a sum from 0.0 in ascending inner index of separately rounded
// products. destination must be neither p nor q. Returns destination.
Matrix MatrixMultiply(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q, Matrix destination);

// Writes the transpose of p (Rows_p x Columns_p) into the top-left
// Columns_p x Rows_p block of ans and returns ans. p must not be ans.
Matrix MatrixTranspose(Matrix p, int Rows_p, int Columns_p);

// The largest absolute element of p; 0.0 when none exceeds 0.0, NaNs skipped.
double MaxMatrix(Matrix p, int Rows_p, int Columns_p);

// The data set as row matrices: in is Input.rows x Input.columns, out is
// Output.rows x Output.columns.
struct DataSet {
  OwnedMatrix in;
  OwnedMatrix out;
};
DataSet CopyDataSet();

// The network's parameters as row matrices: w1 is I x H, w2 is H x O, b1 is
// H x 1, b2 is O x 1.
struct Parameters {
  NetworkShape shape;
  OwnedMatrix w1;
  OwnedMatrix w2;
  OwnedMatrix b1;
  OwnedMatrix b2;
};

// The parameters of network as row matrices.
Parameters CreateParameters(Network& network);

// The starting network (StartingNetwork) as row matrices.
Parameters CreateStartingParameters(const NetworkShape& shape, double hiddenBias);

// The network's four matrices from the row matrices w1 (I x H), w2 (H x O),
// b1 (H x 1) and b2 (O x 1) of network's shape, or back.
void ToNetwork(Matrix w1, Matrix w2, Matrix b1, Matrix b2, Network& network);
void FromNetwork(Network& network, Matrix w1, Matrix w2, Matrix b1, Matrix b2);

// The rows of width doubles of m as one row-major block: where they already
// lie one after another, as an OwnedMatrix's rows do, the block is theirs,
// which saves a copy and its page faults; otherwise they are copied into copy.
const double* InOneBlock(Matrix m, int rows, int width, std::vector<double>& copy);
