// What the fast evaluations of the exp share: the scalar ones in exp_fast.cpp
// and their vector forms in exp_array.cpp run the same operations, with the
// same error bound and the same rounding test.
//
// Evaluation scheme
//   x = N * ln2/128 + r,  N = 128 E + j,  |r| <= ln2/256 (about 2^-8.53),
//   exp(x) = 2^E * 2^(j/128) * exp(r).
// 2^(j/128) = th + tl from kFastTable, where th has only 26 significant bits,
// so that th + th*r_hh is exact for r_hh = r rounded to a multiple of 2^-26;
// exp(r) - 1 - r by a degree-6 Taylor polynomial in double. The result is an
// exact double s plus a small double lo, with a proven absolute error bound
// kFastErr on the unscaled value (which lies in [0.99, 2.02]). It is accepted
// only when both ends of [s + lo - kFastErr, s + lo + kFastErr] round to the
// same double; about one argument in 10^4 fails that test and goes to the
// accurate path (exp_accurate.cpp).
//
// There are two versions: one with only additions and multiplications (the
// baseline), and one with fused multiply-adds (VectorLevel::Avx2). Each one's
// rounding test proves its result correctly rounded, so both give the same
// bits. The exactness arguments need every other operation rounded
// separately as written: these files are built with -ffp-contract=off.
#pragma once

#include <bit>
#include <cstdint>

#include "exp_tables.h"

#if defined(__FAST_MATH__)
#error "the exp must not be compiled with -ffast-math: its exactness arguments need IEEE operations as written"
#endif

namespace exp_internal {

inline constexpr double kShifter = 0x1.8p52;  // adding it rounds to an integer, kept in the low bits
inline constexpr double kNegC2 = -kC2;
// Adding and subtracting it rounds |v| < 2^25 to a multiple of 2^-26.
inline constexpr double kSplit26 = 0x1.8p26;

// |x| in [kTiny, kFastMax] takes the fast path. Below kTiny, exp(x) is within
// 2^-60 of 1, far closer than half an ulp (2^-54 below 1, 2^-53 above), so it
// rounds to 1.
inline constexpr double kTiny = 0x1p-60;
inline constexpr double kFastMax = 708.0;
// Beyond these, exp(x) overflows (exp(709.79) > DBL_MAX + ulp/2) or is below
// 2^-1075, half the smallest subnormal, and rounds to +0 (-745.2/ln2 < -1075).
inline constexpr double kOverflow = 709.79;
inline constexpr double kUnderflow = -745.2;

// Error bound of the fast path, absolute on the unscaled value th*exp(r)
// (which is below 2.02); s is exact, so this bounds the error of lo. With
// |r| <= ln2/256 (1 + 2^-34) = 2^-8.5288 and |N| < 2^17.08, the contributions
// are, in units of U = 2^-72 (baseline / fma):
//   q = exp(r)-1-r evaluated in double: in the baseline relative error
//     <= 3 * 2^-53 (r2 = rh*rh, B = 1/2 + (...) rounded once at [0.5,1),
//     2^-54 on a value >= 0.4997, and q = r2*B); with fma 2 * 2^-53
//     on r2*(1/2 + rh/6) (r2 and that factor), plus the rounding of
//     r2*(...) + w (< 2^-18: 2^-72, times 2) and a negligible error on the
//     r4 term (< 2^-38.6 in size); |q| < 2^-18.05, times th < 2       11.6 / 9.7
//   q evaluated at rh = RN(r_hi + r_lo) instead of r:
//     |rh - r| <= 2^-62, |dq/dr| <= 2^-8.52, times 2                   5.7 / 5.7
//   Taylor truncation: |r|^7/7! < 2^-72.0, times 2                       2.0 / 2.0
//   roundings at the scale of lo (|lo| < 2^-17, 2^-71 = 2 U each): th*q,
//     the last addition, lo -+ kFastErr / the last fma, giving lo -+ kFastErr
//     directly (after tl + tl*r_hh -+ kFastErr, < 2^-25: 2^-79)       6.0 / 2.0
//   fma only: W = RN(q + w) (< 2^-18: 2^-72, times td < 2), and
//     td = RN(th + tl) (2^-53, times |W| < 2^-18.04)                     -  / 4.0
//   reduction: |N| * |C - kC1 - kC2| <= 2^17.08 * 2^-97 and the rounding of
//     kd*kC2 (2^-79), times 2; w = r_hl + r_lo and th*w (2^-78 each); tl
//     (2^-79); the smaller terms of lo (< 2^-77)                        0.2 / 0.2
// Total < 25.6 U / 23.6 U, below 2^-67.3; kFastErr = 48 U leaves a margin of
// 1.8. None of this needs |x| >= kTiny: the array paths use the fast
// evaluation for tiny arguments too.
inline constexpr double kFastErr = 0x1.8p-67;

constexpr std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
constexpr double FromBits(std::uint64_t u) { return std::bit_cast<double>(u); }

// True when kTiny <= |x| <= kFastMax (false for NaN), in one comparison.
inline bool InFastRange(double x) {
  constexpr std::uint64_t kTinyBits = Bits(kTiny), kFastSpan = Bits(kFastMax) - Bits(kTiny);
  return (Bits(x) & 0x7fffffffffffffffull) - kTinyBits <= kFastSpan;
}

// The accurate path for kTiny <= |x| <= 746, and every argument outside the
// fast range (NaN, infinities, tiny, overflow, subnormal results): out of
// line and cold, so that the fast path needs no callee-saved registers.
[[gnu::noinline, gnu::cold]] double AccurateExp(double x);
[[gnu::noinline, gnu::cold]] double SlowExp(double x);

}  // namespace exp_internal
