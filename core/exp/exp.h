// Correctly rounded double-precision exponential.
//
// Every function here returns exp(x) rounded to nearest-even, for every
// double x, with the same bits whatever the CPU and whichever vector level
// runs (core/vectors/dispatch.h). The implementation, one concern a file:
//   exp_tables.h    constants and tables, printed by tools/gen_exp_tables.py
//   exp_fast.h      the fast evaluation's constants, error bound and
//                   rounding test
//   exp_stages.inc  its stages, once for each kind of arithmetic, compiled
//                   for each vector level (on vectors.h's operations)
//   exp_fast.cpp    the scalar function: the stages on one lane
//   exp_accurate.cpp  the 128-bit path (with exp_uint128.h) for the
//                   arguments the fast one cannot prove, and special values
//   exp_array.cpp   the array forms on the vectors of each level
#pragma once

#include <cstdint>

// exp(x) correctly rounded. NaN -> NaN, +inf -> +inf, -inf -> +0,
// overflow -> +inf, gradual underflow rounded correctly down to +0.
double CorrectlyRoundedExp(double x);

// y[i] = CorrectlyRoundedExp(x[i]) for 0 <= i < n; y may alias x.
void CorrectlyRoundedExpArray(const double* x, double* y, int n);

// y[i] = 1.0 / (CorrectlyRoundedExp(-x[i]) + 1.0), evaluated in exactly that
// order, for 0 <= i < n; y may alias x.
void SigmoidArray(const double* x, double* y, int n);

// Same result as CorrectlyRoundedExp, but always through the slow
// high-precision evaluation (for testing that path on its own).
double CorrectlyRoundedExpAccurate(double x);

// Internals exposed for tests.
namespace exp_internal {

// The fast evaluation (of the version the active level runs) before its
// rounding test: exp(x) ~ (s + lo) * 2^e, valid for 2^-60 <= |x| <= 708.
// `ok` tells whether the rounding test accepted it. kFastErrorBound bounds
// |s + lo - exp(x) * 2^-e|.
struct FastApprox {
  double s, lo;
  int e;
  bool ok;
};
FastApprox FastEval(double x);
extern const double kFastErrorBound;

// The accurate evaluation before rounding: exp(x) ~ v * 2^(e - 126) with
// v = hi * 2^64 + lo in [2^126, 2^128), valid for 2^-60 <= |x| <= 746.
// The error is below kAccurateErrorUnits units of v's last place.
struct AccurateApprox {
  std::uint64_t hi, lo;
  int e;
};
AccurateApprox AccurateEval(double x);
extern const int kAccurateErrorUnits;

}  // namespace exp_internal
