// The exp's accurate path: x = N ln2/128 + r, N = 128 E + j, carried out in
// 128-bit fixed point, a degree-12 Taylor polynomial and a 128-bit table,
// total relative error below 2^-124.9 (about 9 units of the 128-bit result).
// The result is then rounded in integer arithmetic to the precision the
// result has (53 bits, or fewer in the subnormal range), so there is no
// double rounding. It takes the arguments whose fast evaluation cannot be
// proved correctly rounded, and those outside the fast range.
#include <limits>

#include "exp.h"
#include "exp_fast.h"

namespace exp_internal {
namespace {

struct Fixed {
  UInt128 v;  // value = v * 2^(e - 126), 2^126 <= v < 2^128
  int e;
};

constexpr UInt128 Word(std::uint64_t w) { return {0, w}; }

// Requires kTiny <= |x| <= 746. Signed quantities are held in two's
// complement, which the wrapping arithmetic of UInt128 keeps.
//
// Error analysis (all relative to exp(x)):
//   the reduced argument u = U * 2^-135 differs from r = x - N ln2/128 by
//     < 1 unit (floor of N*D) + |N| 2^-24 / 2 (rounding of kDMag) + 1 unit
//     (truncation of kCFix) < 2.01 * 2^-135, hence a factor within 2^-134;
//   table entries are truncated: relative error < 2^-127;
//   Horner's rule on floor(2^127/k!): each step truncates the product (one
//     unit, 2^-127) and the coefficient (k >= 2, 2^-127); the errors of the
//     later steps are damped by u < 2^-7.5: total < 2^-127 (1 + 2u) on P >= 1;
//   Taylor truncation: u^13/13! * 1.01 < 2^-130.3;
//   the final product is truncated: 2^-126 on a value >= 1.
// Sum < 2^-126 * (1 + 0.5 + 0.51 + 0.05 + 0.01) < 2^-124.9, i.e. below
// 2^128 * 2^-124.9 < 8.6 units of v.
constexpr int kAccErrUnits = 10;

Fixed AccurateCore(double x) {
  const double t = x * kAccInvC + kShifter;
  const double kd = t - kShifter;
  std::int64_t n = std::int64_t(kd);
  // Exact: |n| < 2^18 for |x| <= 746 and kAccC1 has 35 bits, so the product
  // is; if n != 0 then |x| >= 2^-9 and both terms are multiples of 2^-61
  // with a difference below 2^-8.
  const double r_hi = x - kd * kAccC1;

  // r_hi * 2^135 as an integer. r_hi is a multiple of 2^-112 (x is, since
  // |x| >= 2^-60, and so is kd*kAccC1) and below 2^-8 in magnitude.
  UInt128 r = Word(0);
  if (r_hi != 0) {
    const std::uint64_t b = Bits(r_hi);
    const std::uint64_t m = (b & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int sh = int((b >> 52) & 0x7ff) - 1075 + 135;
    const UInt128 mag = sh >= 0 ? Word(m) << sh : Word(m >> -sh);
    r = (b >> 63) ? Word(0) - mag : mag;
  }

  // r -= n * D, D = ln2/128 - kAccC1 = kDSign * kDMag * 2^-159.
  const std::uint64_t an = std::uint64_t(n < 0 ? -n : n);
  const UInt128 nd = (MulWide(an, kDMag.hi) << 40) + (MulWide(an, kDMag.lo) >> 24);
  r = (n < 0) == (kDSign < 0) ? r - nd : r + nd;

  // Move r into [0, ln2/128) so that every term below is non-negative.
  UInt128 u = r;
  if (TopBit(r)) {
    n -= 1;
    u = r + kCFix;
  }
  const unsigned j = unsigned(n & 127);
  const int e = int(n >> 7);  // floor(n / 128)

  // P(u) = sum_{k<=12} u^k/k! in units of 2^-127; u is in units of 2^-135.
  UInt128 p = kAccCoef[12];
  for (int k = 11; k >= 0; --k) p = kAccCoef[k] + (MulHigh(p, u) >> 7);
  // 2^127 * 2^127 / 2^128: v is in units of 2^-126.
  return {MulHigh(kAccTable[j], p), e};
}

// Rounds v * 2^(e - 126) to nearest, to the precision of the double it falls
// in (fewer than 53 bits for subnormals), in one step.
double RoundFixed(const Fixed& f) {
  const int len = TopBit(f.v) ? 128 : 127;
  const int ebin = f.e - 126 + len - 1;  // value in [2^ebin, 2^(ebin+1))
  int sh = len - 53;                     // bits of v below the last kept bit
  if (ebin < -1022) sh += -1022 - ebin;  // keep only bits of weight >= 2^-1074
  if (sh > 128) return 0.0;              // value < 2^-1075: rounds to +0
  UInt128 m = Word(0), rem = f.v, half = Word(1) << 127;
  if (sh < 128) {
    m = f.v >> sh;
    rem = f.v & ((Word(1) << sh) - Word(1));
    half = Word(1) << (sh - 1);
  }
  // v lies within kAccErrUnits units of the exact value, on either side
  // (tests/exp_test's AccurateErrorBound measures how far, and which way).
  // No double's exact exp comes that close to a rounding midpoint: the
  // published hardest cases (tests/fixtures/exp-hard-cases) lie much
  // farther off. So v rounds as the exact value does, and v itself is never
  // a tie: that a tie would go up does not matter.
  if (rem >= half) m = m + Word(1);
  if (ebin < -1022) return FromBits(m.lo);  // subnormal; m = 2^52 is the smallest normal
  // m in [2^52, 2^53]; a carry to 2^53 moves into the exponent field.
  const std::uint64_t bits = (std::uint64_t(ebin + 1022) << 52) + m.lo;
  if (bits >= 0x7ff0000000000000ull) return std::numeric_limits<double>::infinity();
  return FromBits(bits);
}

}  // namespace

double AccurateExp(double x) { return RoundFixed(AccurateCore(x)); }

double SlowExp(double x) {
  if (x != x) return x + x;  // quiet NaN
  const double ax = x < 0 ? -x : x;
  if (ax < kTiny) return 1.0;
  if (x >= kOverflow) return std::numeric_limits<double>::infinity();
  if (x <= kUnderflow) return 0.0;
  return AccurateExp(x);
}

AccurateApprox AccurateEval(double x) {
  const Fixed f = AccurateCore(x);
  return {f.v.hi, f.v.lo, f.e};
}

const int kAccurateErrorUnits = kAccErrUnits;

}  // namespace exp_internal

double CorrectlyRoundedExpAccurate(double x) {
  using namespace exp_internal;
  const double ax = x < 0 ? -x : x;
  if (!(ax >= kTiny) || x >= kOverflow || x <= kUnderflow) return SlowExp(x);
  return AccurateExp(x);
}
