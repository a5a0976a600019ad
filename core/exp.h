// Correctly rounded double-precision exponential.
//
// Every function here returns exp(x) rounded to nearest-even, for every
// double x, with the same bits whatever the CPU.  The file core/exp.cpp
// must be compiled with -ffp-contract=off and without -ffast-math.
#ifndef CORE_EXP_H_
#define CORE_EXP_H_

#include <cstdint>

// exp(x) correctly rounded.  NaN -> NaN, +inf -> +inf, -inf -> +0,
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

// Internals exposed for tests and benchmarks.
namespace exp_internal {

// Which implementation the array functions use.  kAvx2 needs AVX2 and FMA;
// kAuto picks it when the CPU has both, and forcing it on a CPU without them
// falls back to kSse2.  Every path gives the same bits.
enum class VectorPath { kAuto, kSse2, kAvx2 };
void ForceVectorPath(VectorPath path);
bool HaveAvx2();  // AVX2 and FMA

// Which scalar fast path CorrectlyRoundedExp uses: kAuto picks the FMA one
// when the CPU has FMA (their results are the same bits).  Forcing kFma on a
// CPU without FMA falls back to kBaseline.
enum class ScalarPath { kAuto, kBaseline, kFma };
void ForceScalarPath(ScalarPath path);
bool HaveFma();

// The fast evaluation (of the scalar path in use) before its rounding test:
// exp(x) ~ (s + lo) * 2^e,
// valid for 2^-60 <= |x| <= 708.  `ok` tells whether the rounding test
// accepted it.  kFastErrorBound bounds |s + lo - exp(x) * 2^-e|.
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

#endif  // CORE_EXP_H_
