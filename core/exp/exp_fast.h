// The fast evaluation of the exp, written once for each kind of arithmetic
// on the vector operations of vectors.h: the separate stages (only additions
// and multiplications, the baseline) and the fused stages (with fused
// multiply-adds, VectorLevel::Avx2), each beside its column of the error
// budget below. The scalar exp (exp_fast.cpp) runs them on one lane, the
// array forms (exp_array.cpp) on vectors, so every form shares one error
// bound and one rounding test.
//
// Evaluation scheme
//   x = N * ln2/512 + r,  N = 512 E + j,  |r| <= ln2/1024 (about 2^-10.53),
//   exp(x) = 2^E * 2^(j/512) * exp(r).
// 2^(j/512) = th + tl from kFastTable, where th has only 26 significant bits,
// so that th + th*r_hh is exact for r_hh = r rounded to a multiple of 2^-26;
// exp(r) - 1 - r by a degree-5 Taylor polynomial in double. The result is an
// exact double s plus a small double lo, with a proven absolute error bound
// kFastErr on the unscaled value (which lies in [0.99, 2.01]). It is accepted
// only when both ends of [s + lo - kFastErr, s + lo + kFastErr] round to the
// same double; the few arguments that fail that test (tools/exp_sweep counts
// them) go to the accurate path (exp_accurate.cpp). The table of 512 steps (8 KiB) keeps the
// polynomial one degree lower than 128 steps would need.
//
// Each kind of arithmetic's rounding test proves its result correctly
// rounded, so both give the same bits. The exactness arguments need every
// other operation rounded separately as written: these files are built with
// -ffp-contract=off.
#pragma once

#include <bit>
#include <cstdint>
#include <iterator>

#include "exp.h"
#include "exp_tables.h"
#include "vectors.h"

#if defined(__FAST_MATH__)
#error "the exp must not be compiled with -ffast-math: its exactness arguments need IEEE operations as written"
#endif

namespace exp_internal {

inline constexpr double kShifter = 0x1.8p52;  // adding it rounds to an integer, kept in the low bits
// N = 512 E + j: j, the table index, is the low kFastIndexBits bits of N,
// and E the bits above them.
inline constexpr int kFastIndexBits = std::countr_zero(std::size(kFastTable) / 2);
inline constexpr unsigned kFastIndexMask = (1u << kFastIndexBits) - 1;
static_assert(std::size(kFastTable) == 2u << kFastIndexBits, "one {th, tl} pair per index");
inline constexpr double kNegC2 = -kFastC2;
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
// (which is below 2.01); s is exact, so this bounds the error of lo. With
// |r| <= ln2/1024 (1 + 2^-32) = 2^-10.5288 and |N| < 2^19, so that
// |q| < 2^-22.05, |w| < 2^-25.3, |W| = |q + w| < 2^-21.9 and |lo| < 2^-20.8,
// the contributions are, in units of U = 2^-72, those both kinds of
// arithmetic share:
//   q evaluated at rh = RN(r_hi + r_lo) instead of r:
//     |rh - r| <= 2^-64 + 2^-77, |dq/dr| <= 2^-10.52, times 2            0.4
//   Taylor truncation: |r|^6/6! (1.001) < 2^-72.66, times 2               1.3
//   reduction: |N| * |C - kFastC1 - kFastC2| <= 2^19 * 2^-98, the
//     roundings of kd*kFastC2 and w = r_hl + r_lo (2^-79 each), times 2;
//     tl (2^-80)                                                         0.1
// and those of each kind's own operations, its column of the budget, which
// stands beside its stages (exp_stages.inc): 1.9 U for the separate ones,
// 1.7 U for the fused ones. Total < 3.7 U / 3.5 U, below 2^-70.1; kFastErr
// = 8 U leaves a margin of 2.1. None of this needs |x| >= kTiny: the array
// paths use the fast evaluation for tiny arguments too.
inline constexpr double kFastErr = 0x1p-69;

constexpr std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
constexpr double FromBits(std::uint64_t u) { return std::bit_cast<double>(u); }

// The reconstruction and the rounding test: s exact, lo small, and the
// result accepted when y1 == y2. Rounding is monotonic: if both ends of the
// error interval round to the same double, so does the exact value.
template <class V>
struct Reconstructed {
  V s, lo, y1, y2;
};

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

// The stages, once for each level's backend: the separate ones at every
// level, the fused ones where the level has fused mul-adds.
namespace exp_internal {
#define NETTRAIN_EXP_FUSED 0
#include "exp_stages.inc"
#undef NETTRAIN_EXP_FUSED
}  // namespace exp_internal

#if NETTRAIN_X86
// AVX2's, in avx2::exp_internal, which sees AVX2's operations before the
// baseline's, and the constants above.
NETTRAIN_AVX2_BEGIN
namespace avx2::exp_internal {
using namespace ::exp_internal;
#define NETTRAIN_EXP_FUSED 1
#include "exp_stages.inc"
#undef NETTRAIN_EXP_FUSED
}  // namespace avx2::exp_internal
NETTRAIN_AVX2_END
#endif
