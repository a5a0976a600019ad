// The passes of one training iteration over a block of samples and a slice of
// the hidden units, fused so that each pass reads a block's values while they
// are still in the cache, and so that the hidden error is never stored.
//
// Shapes: rows samples in the block, width hidden units in the slice, I
// inputs and O outputs (the parameters inputs and outputs). The built-in I
// and O (configuration.h) take the vector code, every other shape plain
// loops with the same sums. Every array is contiguous and row-major:
// in is rows x I; a1 is rows x width; z2, out, a2 and delta2 are rows x O; w1
// is I x width; w2 and delta_w2 are width x O; delta_w1 is I x width: the
// layouts of the network's views (network.h). Every sum runs in ascending index order with each product rounded
// before it is added, so cutting the samples into blocks and the hidden units
// into slices leaves every bit of the results as it is.
#pragma once

#include <cfloat>
#include <cstddef>

// Every result is defined as a sequence of operations each rounded to double;
// wider intermediates (x87) would give other results, silently: in the exp,
// for one, the table index and the reduced argument would come from
// different values of the same t. Every build of the kernels compiles this.
static_assert(FLT_EVAL_METHOD == 0,
              "floating-point expressions must be evaluated in their own type (FLT_EVAL_METHOD == 0); on 32-bit "
              "x86 build with -msse2 -mfpmath=sse instead of the x87 unit");

// 1 / (1 + e^-x): negate, exp, add 1.0, divide, with the correctly rounded
// exp of exp.h, so that the result is the same on every machine. The one-lane
// case of SigmoidArray (exp.h), which the passes below use.
double sigmoid(double x);

// The largest absolute value of x[0], ..., x[n - 1]; 0.0 when none exceeds
// 0.0, NaNs skipped.
double MaxMagnitude(const double* x, std::size_t n);

// a1[r][h] = sigmoid(b1[h] + z) with z the sum from 0.0 of in[r][i] * w1[i][h]
// for i = 0, 1, ..., I - 1.
void HiddenActivations(const double* in, int inputs, int rows, const double* w1, const double* b1, int width,
                       double* a1);

// z2[r][o] = z2[r][o] + a1[r][h] * w2[h][o] for h = 0, 1, ..., width - 1 in
// turn: the output sums carried on over the slice's hidden units. With
// fromZero the sums start from 0.0 instead of z2's values.
void ContinueOutputSums(const double* a1, int rows, int width, const double* w2, int outputs, bool fromZero,
                        double* z2);

// a2 = sigmoid(b2[o] + z2[r][o]) and delta2 = ((1 - a2) * a2) * (errorScale *
// (out - a2)) element by element; then delta_b2[o] = delta_b2[o] +
// delta2[r][o] for r = 0, 1, ..., rows - 1 in turn, unless delta_b2 is null.
void OutputLayer(const double* z2, const double* out, int rows, int outputs, const double* b2, double errorScale,
                 double* a2, double* delta2, double* delta_b2);

// delta_b2[o] = delta_b2[o] + delta2[r][o] for r = 0, 1, ..., rows - 1 in
// turn: OutputLayer's sums of delta_b2 made apart from it, as when the rows'
// sums travel from thread to thread.
void ContinueOutputErrorSums(const double* delta2, int rows, int outputs, double* delta_b2);

// For every hidden unit h of the slice and r = 0, 1, ..., rows - 1 in turn:
//   delta_w2[h][o]  = delta_w2[h][o] + a1[r][h] * delta2[r][o]
//   delta1          = ((1 - a1[r][h]) * a1[r][h]) * e, with e the sum from 0.0
//                     of delta2[r][o] * w2[h][o] for o = 0, 1, ..., O - 1
//   delta_w1[i][h]  = delta_w1[i][h] + in[r][i] * delta1
//   delta_b1[h]     = delta_b1[h] + delta1
// that is, the gradients of w2, w1 and b1 carried on over the block.
void AccumulateHiddenGradients(const double* in, int inputs, const double* a1, const double* delta2, int outputs,
                               int rows, int width, const double* w2, double* delta_w2, double* delta_w1,
                               double* delta_b1);

// The same for the units [first, first + count) of the slice alone, whose
// sums are delta_w2[h - first][o], delta_w1[i][h - first] in rows of
// sumStride doubles, and delta_b1[h - first]: with the slice's sums at
// delta_w2 + first * O, delta_w1 + first and delta_b1 + first and sumStride
// width, each group carries its own part of them. Groups of units can thus
// carry their sums on from one block of samples to the next independently.
void AccumulateHiddenGradientGroup(const double* in, int inputs, const double* a1, const double* delta2, int outputs,
                                   int rows, int width, int first, int count, const double* w2, double* delta_w2,
                                   double* delta_w1, double* delta_b1, int sumStride);
